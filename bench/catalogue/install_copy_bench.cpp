// The AppImage install's copy of a 200 MiB download into Applications,
// against `cp` of the same file in the same run (goal: install / cp <= 1.1).
// Both read the same warm source and write a new file on the same file
// system; the targets are removed outside the timed part.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "sys/sys.h"

namespace {

constexpr size_t k_size = size_t{200} << 20;
constexpr const char* k_name = "Zelto-Bench-1.0-x86_64.AppImage";

struct Scene {
  std::string root, master, downloads, apps;

  Scene() {
    char tmpl[] = "/tmp/tv-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    root = tmpl;
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    downloads = catalogue::tolvan_folder();
    apps = root + "/home/Applications";
    if (!sys::make_dirs(apps) || !download::prepare_folder(downloads)) std::abort();
    master = root + "/master";
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    auto fd = sys::create_exclusive(master, 0644);
    if (!fd) std::abort();
    for (size_t done = 0; done < k_size; done += block.size())
      if (!sys::write_all(fd->get(), std::string_view(block.data(), block.size()))) std::abort();
  }
  ~Scene() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_InstallAppImage(benchmark::State& state) {
  Scene& s = scene();
  catalogue::CatalogueSlot slot;
  const std::string download = s.downloads + "/" + k_name;
  const std::string target = s.apps + "/" + k_name;
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(target.c_str());
    // A hard link stands for the finished download; the install moves it
    // aside, copies it and removes the link, leaving the master.
    if (::link(s.master.c_str(), download.c_str()) != 0) std::abort();
    struct stat st;
    if (::stat(download.c_str(), &st) != 0) std::abort();
    {
      // As begin leaves it: the install takes only the file that begin made.
      auto g = slot.lock();
      (*g)->path = download;
      (*g)->total = k_size;
      (*g)->written = k_size;
      (*g)->dev = static_cast<uint64_t>(st.st_dev);
      (*g)->ino = static_cast<uint64_t>(st.st_ino);
    }
    state.ResumeTiming();
    auto r = catalogue::tolvan_install_blocking(slot, std::nullopt);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
  }
  ::unlink(target.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

void BM_CpBaseline(benchmark::State& state) {
  Scene& s = scene();
  const std::string target = s.apps + "/" + k_name;
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(target.c_str());
    state.ResumeTiming();
    auto r = sys::run(sys::Command({"cp", s.master, target}, sys::inherit_all));
    if (!r || !r->exited || r->code != 0) state.SkipWithError("cp failed");
  }
  ::unlink(target.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}

// Alternating runs so that neither side always meets the other's writeback.
BENCHMARK(BM_CpBaseline)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_InstallAppImage)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
