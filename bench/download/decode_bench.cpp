// Decode + append throughput of 2 MiB chunks, against `base64 -d` of the same
// text in the same run. Prints the ratio (goal: at least 0.8).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "download/download.h"

// Compares the download code's decoding with the base64 program on the same random data. Data
// writes the inputs once into a temporary directory, and the benchmarks share them through data().
// As the runs are reported, Ratio copies their byte rates into three globals, from which main
// prints the ratios after the last benchmark. Rates count decoded bytes, not base64 text, so that
// the sides can be compared.
extern char** environ;

namespace {

constexpr size_t k_chunk = 2 * 1024 * 1024;
constexpr size_t k_bulk_chunks = 32;

// Packs three bytes into 24 bits and emits four 6-bit letters, then pads the remainder: the single
// byte "a" (0x61) gives 24 and 16, so "YQ==". A 2 MiB chunk leaves two bytes over and ends in one
// "=".
std::string encode(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + 4);
  for (size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  size_t rest = bytes.size() % 3;
  if (rest) {
    uint32_t v = uint8_t(bytes[bytes.size() - rest]) << 16;
    if (rest == 2) v |= uint8_t(bytes[bytes.size() - 1]) << 8;
    out += {k[v >> 18], k[(v >> 12) & 63], rest == 2 ? k[(v >> 6) & 63] : '=', '='};
  }
  return out;
}

struct Data {
  std::string dir;
  std::string text;       // base64 of one 2 MiB chunk
  std::string text_file;  // the same text on disk, for base64 -d
  std::string bulk_file;  // 32 chunks' worth in one text, for base64 -d without start-up cost
  Data() {
    char tmpl[] = "/tmp/zelto-download-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("TMPDIR", dir.c_str(), 1);
    // The fixed seed gives the same bytes, and so the same texts, on every run.
    std::mt19937_64 rng(42);
    std::string bytes(k_chunk, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    text = encode(bytes);
    text_file = dir + "/chunk.b64";
    std::ofstream(text_file, std::ios::binary) << text;
    // Encoded in one piece rather than by repeating the chunk's text 32 times, since each copy
    // ends in padding and would put "=" in the middle.
    std::string bulk(k_bulk_chunks * k_chunk, '\0');
    for (auto& c : bulk) c = static_cast<char>(rng());
    bulk_file = dir + "/bulk.b64";
    std::ofstream(bulk_file, std::ios::binary) << encode(bulk);
  }
  ~Data() { std::filesystem::remove_all(dir); }
};

// Built on first use. Each benchmark calls this before its loop, which keeps the set-up out of the
// timing.
Data& data() {
  static Data d;
  return d;
}

// Zero means that the benchmark has not reported a rate.
double g_ours = 0, g_cli = 0, g_cli_bulk = 0;  // bytes per second

void BM_DecodeAppend(benchmark::State& state) {
  auto& d = data();
  download::Slot slot;
  const std::string folder = d.dir + "/downloads";
  download::begin(slot, folder, "bench.deb", 0);
  int n = 0;
  for (auto _ : state) {
    // At 2 MiB a pass, that is a new download for every 128 MiB.
    if (++n % 64 == 0) {  // keep the file from growing without bound
      state.PauseTiming();
      download::begin(slot, folder, "bench.deb", 0);
      state.ResumeTiming();
    }
    auto r = download::chunk(slot, d.text);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_chunk));
}

void BM_DecodeOnly(benchmark::State& state) {
  auto& d = data();
  for (auto _ : state) {
    auto r = download::decode_base64(d.text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_chunk));
}

// `base64 -d` of a file, appending its output to another.
bool run_cli(const std::string& in, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  // O_APPEND makes successive runs add to one file, the counterpart of the appending done by
  // chunk.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  char* argv[] = {const_cast<char*>("base64"), const_cast<char*>("-d"), nullptr};
  pid_t pid;
  // The result is an error number, not -1 with errno, so anything but 0 means that no child was
  // started and there is nothing to wait for.
  int rc = posix_spawnp(&pid, "base64", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// One process per 2 MiB chunk, as the page would send them.
void BM_Base64Cli(benchmark::State& state) {
  auto& d = data();
  const std::string out = d.dir + "/cli.out";
  int n = 0;
  for (auto _ : state) {
    if (++n % 64 == 0) ::truncate(out.c_str(), 0);
    if (!run_cli(d.text_file, out)) state.SkipWithError("base64 -d failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_chunk));
}

// One process for 64 MiB: its decoding speed with start-up spread thin.
void BM_Base64CliBulk(benchmark::State& state) {
  auto& d = data();
  const std::string out = d.dir + "/cli.out";
  for (auto _ : state) {
    ::truncate(out.c_str(), 0);
    if (!run_cli(d.bulk_file, out)) state.SkipWithError("base64 -d failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_bulk_chunks * k_chunk));
}

// Records bytes/s of each run for the ratio printed at the end.
class Ratio : public benchmark::ConsoleReporter {
 public:
  // The rate is the counter that SetBytesProcessed leads to; runs without it are passed over. If a
  // benchmark reports more than once, the last value stays. The base class still prints the usual
  // table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      // The bare function name, without the suffix that UseRealTime adds to the full one.
      const std::string name = r.run_name.function_name;
      if (name == "BM_DecodeAppend") g_ours = it->second;
      if (name == "BM_Base64Cli") g_cli = it->second;
      if (name == "BM_Base64CliBulk") g_cli_bulk = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

// Wall time matters here: the base64 program works in a child process, whose CPU time is not
// counted in this one's.
BENCHMARK(BM_DecodeAppend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64Cli)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64CliBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // All three rates are needed, so a filter that leaves one out drops the summary and avoids a
  // division by zero.
  if (g_ours > 0 && g_cli > 0 && g_cli_bulk > 0)
    std::printf(
        "decode+append %.0f MiB/s; base64 -d per 2 MiB chunk %.0f MiB/s (ratio %.2f), "
        "base64 -d on 64 MiB %.0f MiB/s (ratio %.2f); goal >= 0.8\n",
        g_ours / 1048576, g_cli / 1048576, g_ours / g_cli, g_cli_bulk / 1048576, g_ours / g_cli_bulk);
  benchmark::Shutdown();
  return 0;
}
