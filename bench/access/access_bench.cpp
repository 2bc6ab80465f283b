// The per-call access check against a plain map lookup of the same command
// names, measured in the same run; plus the one-off cost of building the
// table at start-up.
#include <benchmark/benchmark.h>

#include <map>

#include "config/config.h"

namespace {

const desk::AccessTable& table() {
  static const desk::AccessTable t = zelto::config::build_access_table();
  return t;
}

void BM_BaselineMapLookup(benchmark::State& state) {
  std::map<std::string, int, std::less<>> names;
  for (const auto& [name, entries] : table().allowed()) names.emplace(name, 0);
  std::string_view cmd = "tts_speak";
  for (auto _ : state) {
    benchmark::DoNotOptimize(cmd);
    benchmark::DoNotOptimize(names.find(cmd));
  }
}
BENCHMARK(BM_BaselineMapLookup);

struct Call {
  const char* command;
  const char* label;
  const char* page;  // nullptr: a local page
};

const Call k_calls[] = {
    {"tts_speak", "main", "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10"},  // first entry after local
    {"plugin:window|title", "private-7", "https://cdn.zelto.io/x"},                     // last entry
    {"zelto_window_ctl", "main", nullptr},                                              // local page
    {"tts_speak", "main", "https://example.com/"},                                      // every entry tried
    {"tts_speak", "zelto-game", "https://app.zelto.io/app/sorvel"},                     // label refused
    {"plugin:window|set_size", "main", "https://app.zelto.io/app/sorvel"},              // not in the table
};

void BM_Admits(benchmark::State& state) {
  const Call& c = k_calls[state.range(0)];
  std::optional<url::Url> u;
  if (c.page) u = url::parse(c.page);
  desk::PageOrigin page{c.page == nullptr, u ? &*u : nullptr};
  std::string_view cmd = c.command, label = c.label;
  bool admitted = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cmd);
    admitted = table().admits(cmd, label, page);
    benchmark::DoNotOptimize(admitted);
  }
  state.SetLabel(std::string(c.command) + " / " + c.label + " / " + (c.page ? c.page : "local") +
                 (admitted ? " -> admitted" : " -> refused"));
}
BENCHMARK(BM_Admits)->DenseRange(0, std::size(k_calls) - 1);

// With the address parsed inside the loop, as a bridge that does not cache it would.
void BM_ParseAndAdmit(benchmark::State& state) {
  for (auto _ : state) {
    auto u = url::parse("https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10");
    bool admitted = table().admits("tts_speak", "main", desk::PageOrigin{false, u ? &*u : nullptr});
    benchmark::DoNotOptimize(admitted);
  }
}
BENCHMARK(BM_ParseAndAdmit);

void BM_BuildTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zelto::config::build_access_table());
}
BENCHMARK(BM_BuildTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
