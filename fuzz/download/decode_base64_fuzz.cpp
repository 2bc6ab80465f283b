// Differential: the table-driven decoder against a plain byte-at-a-time
// reading of the same rules.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "download/download.h"

namespace {

std::optional<std::string> reference(std::string_view in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    else if (c == '=') break;
    else return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto got = download::decode_base64(in);
  auto want = reference(in);
  if (got.ok() != want.has_value()) std::abort();
  if (got.ok() ? *got != *want : got.error() != "bad base64") std::abort();
  return 0;
}
