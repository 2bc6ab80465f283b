// Costs of the sign-in library's local operations. The lock's cost is
// reported beside a bare exclusive create + unlink of the same file, the
// baseline measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "shared_signin/device.h"
#include "shared_signin/handoff.h"
#include "shared_signin/record.h"

namespace {

// Times local sign-in operations: taking and releasing the device lock, reading the sign-out
// stamp, parsing a record and sanitizing an address. The lock and stamp cases each work in a fresh
// directory from temp_dir and remove it with rmdir, which succeeds only once the files inside are
// gone.
std::string temp_dir() {
  std::string t = "/tmp/zelto-signin-bench.XXXXXX";
  if (!mkdtemp(t.data())) std::abort();
  return t;
}

void BM_CreateUnlinkBaseline(benchmark::State& state) {
  const std::string dir = temp_dir();
  const std::string path = dir + "/device.lock";
  for (auto _ : state) {
    // O_EXCL refuses a file that already exists, so each pass depends on the unlink at the end of
    // the one before.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    (void)!::write(fd, "1\n", 2);
    ::close(fd);
    ::unlink(path.c_str());
  }
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_CreateUnlinkBaseline);

void BM_LockAcquireRelease(benchmark::State& state) {
  const std::string dir = temp_dir();
  for (auto _ : state) {
    auto a = shared_signin::lock_device(dir, std::chrono::seconds(3));
    if (!a) state.SkipWithError("lock not taken");
    // Released within the pass, so that the next one takes the lock anew.
    a.lock->release();
  }
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_LockAcquireRelease);

void BM_ReadStamp(benchmark::State& state) {
  const std::string dir = temp_dir();
  // Written once before the loop, so the timing covers reads alone.
  shared_signin::write_signed_out_stamp(dir);
  for (auto _ : state) benchmark::DoNotOptimize(shared_signin::read_signed_out_at(dir));
  ::unlink((dir + "/signed-out-at").c_str());
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_ReadStamp);

void BM_ParseRecord(benchmark::State& state) {
  // The argument sets the length of the second field, 64 or 4096 characters, while the throughput
  // below counts the whole JSON text.
  const std::string text = shared_signin::SharedRecord::create("user-1", std::string(state.range(0), 't'))->to_json();
  for (auto _ : state) benchmark::DoNotOptimize(shared_signin::parse_shared_record(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseRecord)->Arg(64)->Arg(4096);

void BM_SanitizeNext(benchmark::State& state) {
  const std::string loc = "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10";
  for (auto _ : state) benchmark::DoNotOptimize(shared_signin::sanitize_next(loc));
}
BENCHMARK(BM_SanitizeNext);

}  // namespace

BENCHMARK_MAIN();
