// The bridge's message reader on arbitrary text, against the plain JSON
// reader: the same value for every valid text within the nesting limit,
// "malformed" for every invalid one, "too deep" exactly when the nesting
// goes past the limit. Input: one byte of options (bits 0-2: the nesting
// limit; bit 3: every "@" becomes 1500 "x", so that the long-string path is
// reached), then the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "message_check.h"

namespace {

using nlohmann::json;

// Names the broken rule on standard error before the fuzzer's report.
#define expect(ok)                                                                 \
  do {                                                                             \
    if (!(ok)) {                                                                   \
      std::fprintf(stderr, "message_fuzz: broken: %s (line %d)\n", #ok, __LINE__); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

// The deepest nesting of arrays and objects in a value.
size_t depth_of(const json& v) {
  size_t deepest = 0;
  if (v.is_array() || v.is_object())
    for (const auto& e : v) deepest = std::max(deepest, depth_of(e));
  return v.is_array() || v.is_object() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t limit = data[0] & 7;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The bridge reads a message as a C string, so no text has a NUL in it
  // (and the JSON reader would take one for the end of its input).
  text.resize(std::min(text.size(), text.find('\0')));
  if (data[0] & 8) {
    std::string grown;
    for (char c : text) {
      if (c == '@') grown.append(1500, 'x');
      else grown.push_back(c);
    }
    text.swap(grown);
  }

  json got;
  const desk::MessageRead r = desk::read_message(text, limit, got);
  // The plain reader, with no depth limit (it does not recurse).
  const json want = json::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool valid = !want.is_discarded();

  switch (r) {
    case desk::MessageRead::ok:
      expect(valid);
      expect(got == want);
      expect(depth_of(want) <= limit);
      break;
    case desk::MessageRead::too_deep:
      expect(!desk::nesting_within(text, limit));
      if (valid) expect(depth_of(want) > limit);
      break;
    case desk::MessageRead::malformed:
      expect(!valid);
      break;
    case desk::MessageRead::refused:
      std::abort();  // no admit function was given
  }
  if (valid && depth_of(want) <= limit) expect(r == desk::MessageRead::ok);
  if (valid && depth_of(want) > limit) expect(r == desk::MessageRead::too_deep);
  return 0;
}
