// The native pieces of one zelto_update_chunk call with 2 MiB of file
// (2.8 MB of base64), on the message text exactly as the page API builds it.
// Throughput is counted in decoded file bytes, as the upload figure is.
//   BM_EngineToUtf8    the engine's string to UTF-8 (jsc_value_to_string)
//   BM_ReadMessage     the bridge's read of the text into a JSON value
//   BM_PlainParse      baseline: the JSON reader on the same text, with the
//                      separate depth pass the bridge used to make
//   BM_DepthScan       the depth and long-string scan alone
//   BM_ArgumentCopy    the copy of the data string that the argument
//                      reader hands the handler
#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

#include <cstdint>
#include <string>

#include "message_check.h"

namespace {

constexpr size_t file_bytes = 2 << 20;

const std::string& chunk_message() {
  static const std::string text = [] {
    static const char al[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    b64.reserve(file_bytes / 3 * 4 + 4);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < (file_bytes + 2) / 3 * 4; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b64.push_back(al[x & 63]);
    }
    return "{\"k\":\"" + std::string(64, 'a') + "\",\"c\":\"zelto_update_chunk\",\"a\":{\"data\":\"" + b64 + "\"}}";
  }();
  return text;
}

void BM_EngineToUtf8(benchmark::State& state) {
  JSCContext* ctx = jsc_context_new();
  // Flattened one-byte string, as a message arrives from the page.
  JSCValue* raw = jsc_value_new_string(ctx, chunk_message().c_str());
  JSCValue* flat = jsc_context_evaluate(ctx, "(function (s) { return JSON.parse(JSON.stringify(s)); })", -1);
  JSCValue* v = jsc_value_function_call(flat, JSC_TYPE_VALUE, raw, G_TYPE_NONE);
  for (auto _ : state) {
    char* s = jsc_value_to_string(v);
    benchmark::DoNotOptimize(s);
    g_free(s);
  }
  state.SetBytesProcessed(state.iterations() * file_bytes);
  g_object_unref(v);
  g_object_unref(flat);
  g_object_unref(raw);
  g_object_unref(ctx);
}
BENCHMARK(BM_EngineToUtf8)->Unit(benchmark::kMillisecond);

void BM_ReadMessage(benchmark::State& state) {
  const std::string& text = chunk_message();
  for (auto _ : state) {
    nlohmann::json v;
    if (desk::read_message(text, desk::max_message_nesting, v) != desk::MessageRead::ok) state.SkipWithError("read");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * file_bytes);
}
BENCHMARK(BM_ReadMessage)->Unit(benchmark::kMillisecond);

void BM_PlainParse(benchmark::State& state) {
  const std::string& text = chunk_message();
  for (auto _ : state) {
    std::string copy(text);
    if (!desk::nesting_within(copy, desk::max_message_nesting)) state.SkipWithError("depth");
    nlohmann::json v = nlohmann::json::parse(copy, nullptr, false);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * file_bytes);
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

void BM_DepthScan(benchmark::State& state) {
  const std::string& text = chunk_message();
  for (auto _ : state) benchmark::DoNotOptimize(desk::nesting_within(text, desk::max_message_nesting));
  state.SetBytesProcessed(state.iterations() * file_bytes);
}
BENCHMARK(BM_DepthScan)->Unit(benchmark::kMillisecond);

void BM_ArgumentCopy(benchmark::State& state) {
  nlohmann::json v;
  desk::read_message(chunk_message(), desk::max_message_nesting, v);
  const nlohmann::json& data = v["a"]["data"];
  for (auto _ : state) {
    std::string s = data.get<std::string>();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(state.iterations() * file_bytes);
}
BENCHMARK(BM_ArgumentCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
