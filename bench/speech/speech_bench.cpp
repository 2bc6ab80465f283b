// Cost of the speech commands per call. Each tts_speak starts the probe and
// the stop program and waits for both, then starts the speaker; the
// baseline is one waited start of /bin/true in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "shell/speech.h"
#include "sys/sys.h"

namespace {

void use_stubs() {
  setenv("PATH", (std::string(ZELTO_STUBS_DIR) + ":/usr/bin:/bin").c_str(), 1);
  unsetenv("ZELTO_STUB_LOG");
  unsetenv("ZELTO_STUB_WHICH_MISSING");
  unsetenv("ZELTO_STUB_EXIT_WHICH");
  unsetenv("ZELTO_STUB_EXIT_SPD_SAY");
  unsetenv("ZELTO_STUB_SPD_SAY_HOLD");
}

void BM_Baseline_RunTrue(benchmark::State& state) {
  sys::Command cmd({"/bin/true"}, sys::inherit_all);
  cmd.search_path = false;
  for (auto _ : state) benchmark::DoNotOptimize(sys::run(cmd).ok());
}
BENCHMARK(BM_Baseline_RunTrue)->Unit(benchmark::kMillisecond);

void BM_Probe_StubWhich(benchmark::State& state) {
  use_stubs();
  for (auto _ : state) benchmark::DoNotOptimize(zelto::shell::find_tts_backend());
}
BENCHMARK(BM_Probe_StubWhich)->Unit(benchmark::kMillisecond);

// The system's own `which` (a shell script here), finding no spd-say: the
// whole cost of tts_speak and tts_stop on a machine without speech.
void BM_Speak_NoBackend_SystemWhich(benchmark::State& state) {
  setenv("PATH", "/usr/bin:/bin", 1);
  for (auto _ : state) benchmark::DoNotOptimize(zelto::shell::tts_speak("hello", "en", 1.0f).ok());
}
BENCHMARK(BM_Speak_NoBackend_SystemWhich)->Unit(benchmark::kMillisecond);

void BM_Speak_Stubs(benchmark::State& state) {
  use_stubs();
  for (auto _ : state) benchmark::DoNotOptimize(zelto::shell::tts_speak("hello", "en", 1.0f).ok());
}
BENCHMARK(BM_Speak_Stubs)->Unit(benchmark::kMillisecond);

void BM_Available_Cached(benchmark::State& state) {
  use_stubs();
  (void)zelto::shell::tts_available();
  for (auto _ : state) benchmark::DoNotOptimize(zelto::shell::tts_available().ok());
}
BENCHMARK(BM_Available_Cached);

void BM_CutAndRate_400Emoji(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "\U0001F600";
  for (auto _ : state) {
    auto cut = zelto::shell::tts_cut(text);
    benchmark::DoNotOptimize(zelto::shell::tts_is_blank(cut));
    benchmark::DoNotOptimize(zelto::shell::tts_rate_arg(0.425f));
  }
}
BENCHMARK(BM_CutAndRate_400Emoji);

}  // namespace

BENCHMARK_MAIN();
