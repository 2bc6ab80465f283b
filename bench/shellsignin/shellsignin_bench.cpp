// The watcher's steady load: one check while nothing changed, beside the
// bare stamp read it is built on (the baseline, measured in the same run);
// and the credential test a page's token goes through.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "shared_signin/shared_signin.h"
#include "signin/signin.h"

namespace {

namespace ss = shared_signin;

// A fresh directory, removed with what the benchmark left in it.
struct TempDir {
  std::string path = "/tmp/zelto-shellsignin-bench.XXXXXX";
  TempDir() {
    if (!mkdtemp(path.data())) abort();
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    (void)!system(cmd.c_str());
  }
};

// A view that is always there and never navigated: the check's own cost.
class StillView : public ss::SignoutView {
 public:
  bool can_read_address() override { return true; }
  void clear_browsing_data() override {}
  Navigation navigate(const std::string&) override { return Navigation::accepted; }
};

void BM_ReadStampBaseline(benchmark::State& state) {
  TempDir tmp;
  const std::string& dir = tmp.path;
  ss::write_signed_out_stamp(dir);
  for (auto _ : state) benchmark::DoNotOptimize(ss::read_signed_out_at(dir));
}
BENCHMARK(BM_ReadStampBaseline);

void BM_WatcherCheckUnchanged(benchmark::State& state) {
  TempDir tmp;
  const std::string& dir = tmp.path;
  setenv("ZELTO_SIGNIN_DIR", dir.c_str(), 1);
  ss::write_signed_out_stamp(dir);
  ss::last_seen_signout().exchange(ss::read_signed_out_at(dir));
  StillView view;
  for (auto _ : state) benchmark::DoNotOptimize(ss::check_signed_out_elsewhere(view, "https://app.zelto.io/"));
}
BENCHMARK(BM_WatcherCheckUnchanged);

void BM_CredentialCheck(benchmark::State& state) {
  const std::string token(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(zelto::signin::acceptable_credential(token, 8192, true));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CredentialCheck)->Arg(64)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
