// Costs of the framework's path and image commands. Image decoding is
// measured against a plain GdkPixbuf loader on the same bytes (the baseline),
// and a hostile header (a PNG that claims 100000 x 100000 pixels) against a
// small real image, with the peak memory after each.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>
#include <string>

#include "images.h"
#include "paths.h"

namespace {

using namespace desk;

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string encoded(int w, int h, const char* type) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  for (int i = 0; i < gdk_pixbuf_get_rowstride(pb) * h; ++i) px[i] = static_cast<guchar>(i * 31 + (i >> 9));
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &len, type, nullptr, nullptr);
  std::string s(buf, len);
  g_free(buf);
  g_object_unref(pb);
  return s;
}

// A PNG header chunk and the start of the data, with the claimed size.
std::string hostile_png() {
  auto crc = [](const std::string& s) {
    uint32_t c = 0xffffffffu;
    for (unsigned char b : s) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  auto be = [](std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string out("\x89PNG\r\n\x1a\n", 8), ihdr = "IHDR", idat = "IDAT";
  be(ihdr, 100000), be(ihdr, 100000);
  ihdr.append("\x08\x06\x00\x00\x00", 5);
  be(out, 13), out += ihdr, be(out, crc(ihdr));
  idat.append("\x78\x9c\x63\x60\x00\x00", 6);
  be(out, 6), out += idat, be(out, crc(idat));
  return out;
}

void BM_PathNormalize(benchmark::State& st) {
  std::string p = "/home/user/./projects/../projects/zelto//shell/src/../lib/desk/src/plugin_path.cpp";
  for (auto _ : st) benchmark::DoNotOptimize(paths::normalize(p));
}
BENCHMARK(BM_PathNormalize);

void BM_PathJoin(benchmark::State& st) {
  std::vector<std::string> parts = {"/home/user", "projects", "zelto", "../zelto/shell", "src/main.cpp"};
  for (auto _ : st) benchmark::DoNotOptimize(paths::join(parts));
}
BENCHMARK(BM_PathJoin);

// Baseline: a bare loader, no sniffing and no size check.
void BM_DecodePngBare(benchmark::State& st) {
  std::string png = encoded(static_cast<int>(st.range(0)), static_cast<int>(st.range(0)), "png");
  for (auto _ : st) {
    GdkPixbufLoader* l = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    gdk_pixbuf_loader_close(l, nullptr);
    benchmark::DoNotOptimize(gdk_pixbuf_loader_get_pixbuf(l));
    g_object_unref(l);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(png.size()));
}
BENCHMARK(BM_DecodePngBare)->Arg(64)->Arg(512);

void BM_DecodePng(benchmark::State& st) {
  std::string png = encoded(static_cast<int>(st.range(0)), static_cast<int>(st.range(0)), "png");
  for (auto _ : st) benchmark::DoNotOptimize(images::decode(png));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(png.size()));
}
BENCHMARK(BM_DecodePng)->Arg(64)->Arg(512);

void BM_RefuseHostilePng(benchmark::State& st) {
  std::string png = hostile_png();
  for (auto _ : st) {
    auto r = images::decode(png);
    if (r) st.SkipWithError("a hostile image was accepted");
  }
  st.counters["peak_rss_MiB"] = double(peak_rss_kib()) / 1024;
}
BENCHMARK(BM_RefuseHostilePng);

void BM_FromRgbaAndBack(benchmark::State& st) {
  int n = static_cast<int>(st.range(0));
  std::string px(size_t(n) * n * 4, '\x7f');
  for (auto _ : st) {
    auto img = images::from_rgba(px, n, n);
    benchmark::DoNotOptimize(images::rgba(**img));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_FromRgbaAndBack)->Arg(64)->Arg(512);

// What the rgba command's answer costs as JSON text (an array of numbers).
void BM_RgbaAnswerJson(benchmark::State& st) {
  int n = static_cast<int>(st.range(0));
  std::string px(size_t(n) * n * 4, '\x7f');
  for (auto _ : st) {
    nlohmann::json out = nlohmann::json::array();
    auto& arr = out.get_ref<nlohmann::json::array_t&>();
    arr.reserve(px.size());
    for (unsigned char c : px) arr.emplace_back(static_cast<unsigned>(c));
    benchmark::DoNotOptimize(out.dump());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_RgbaAnswerJson)->Arg(64)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
