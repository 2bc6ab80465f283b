// URL parsing and the access check's pattern match, per URL. The baseline,
// copying each URL's text into a std::string, runs in the same process so
// that its ratio to the parse is comparable across machines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace {

// A mix of the addresses the shell sees: panel pages with queries, sign-in
// API calls, other hosts, a relative-looking path, user info, a port, IPv4.
const std::vector<std::string> kTypical = {
    "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10",
    "https://app.zelto.io/api/auth/desktop/ticket",
    "https://play.zelto.io/game/42/lobby#chat",
    "https://cdn.zelto.io/assets/js/main.3f9a1c.js",
    "https://www.example.com/search?q=url+parser&lang=en",
    "http://localhost:8080/index.html",
    "https://user:secret@app.zelto.io:8443/a/b/../c/./d",
    "zelto://localhost/index.html",
    "https://192.168.0.1/status",
    "https://APP.Zelto.IO/App/Tolvan-Desktop/list?page=2#top",
};

void BM_Baseline_CopyText(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    std::string copy = kTypical[i++ % kTypical.size()];
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Baseline_CopyText);

void BM_ParseTypical(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto u = url::parse(kTypical[i++ % kTypical.size()]);
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseTypical);

void BM_ParseAndHref(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto u = url::parse(kTypical[i++ % kTypical.size()]);
    std::string href = u->href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_ParseAndHref);

void BM_ParseRelative(benchmark::State& state) {
  auto base = url::parse("https://app.zelto.io/app/sorvel/index.html?x=1");
  const std::vector<std::string> refs = {"../tolvan/list?page=2", "/api/auth/refresh", "#top", "?q=2",
                                         "//play.zelto.io/x"};
  size_t i = 0;
  for (auto _ : state) {
    auto u = url::parse(refs[i++ % refs.size()], &*base);
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseRelative);

void BM_ParseIdnaHost(benchmark::State& state) {
  const std::vector<std::string> urls = {"https://bücher.de/", "https://faß.de/x", "https://xn--nxasmm1c.com/"};
  size_t i = 0;
  for (auto _ : state) {
    auto u = url::parse(urls[i++ % urls.size()]);
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseIdnaHost);

// The access check's work per call: parse the page address, then try the
// three remote patterns in order.
void BM_AccessCheck(benchmark::State& state) {
  std::vector<url::Pattern> patterns = {*url::Pattern::compile("https://app.zelto.io"),
                                        *url::Pattern::compile("https://play.zelto.io"),
                                        *url::Pattern::compile("https://*.zelto.io")};
  const std::vector<std::string> pages = {"https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10",
                                          "https://cdn.zelto.io/x/y", "https://evil.example/app.zelto.io"};
  size_t i = 0;
  for (auto _ : state) {
    auto u = url::parse(pages[i++ % pages.size()]);
    bool admitted = false;
    if (u)
      for (const auto& p : patterns)
        if (p.match(*u)) {
          admitted = true;
          break;
        }
    benchmark::DoNotOptimize(admitted);
  }
}
BENCHMARK(BM_AccessCheck);

}  // namespace

BENCHMARK_MAIN();
