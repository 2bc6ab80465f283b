// js_quote and prefix_lines on arbitrary bytes. The quoted text must be one
// JavaScript string literal by structure: a double quote at each end, valid
// UTF-8 between them, no raw control or line-terminator character, no bare
// quote or backslash, only the escapes that it documents; and reading it back
// gives the input, ill-formed UTF-8 read as U+FFFD.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

#include "page/prefix.h"

namespace {

void expect(bool ok) {
  if (!ok) std::abort();
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool err = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, c, err);
  expect(!err);
  out.append(buf, static_cast<size_t>(n));
}

// The input as code points, each ill-formed sequence one U+FFFD.
std::string lossy(std::string_view in) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(in.data());
  int32_t len = static_cast<int32_t>(in.size()), i = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    append_utf8(out, c < 0 ? 0xFFFD : c);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a literal as a JavaScript engine would, allowing only the escapes
// js_quote writes. nullopt when it is not such a literal.
std::optional<std::string> read_literal(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  std::string_view body = q.substr(1, q.size() - 2);
  const auto* s = reinterpret_cast<const uint8_t*>(body.data());
  int32_t len = static_cast<int32_t>(body.size()), i = 0;
  std::string out;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) return std::nullopt;                       // not UTF-8
    if (c < 0x20 || c == 0x7F) return std::nullopt;       // raw control
    if (c == 0x2028 || c == 0x2029) return std::nullopt;  // raw line terminator
    if (c == '"') return std::nullopt;                    // ends the literal early
    if (c != '\\') {
      append_utf8(out, c);
      continue;
    }
    if (i >= len) return std::nullopt;
    char e = body[i++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '0':
        // "\0" followed by a digit would be a legacy octal escape.
        if (i < len && body[i] >= '0' && body[i] <= '9') return std::nullopt;
        out += '\0';
        break;
      case 'u': {
        if (i >= len || body[i] != '{') return std::nullopt;
        ++i;
        uint32_t v = 0;
        int digits = 0;
        while (i < len && body[i] != '}') {
          int h = hex_value(body[i++]);
          if (h < 0 || ++digits > 6) return std::nullopt;
          v = v * 16 + static_cast<uint32_t>(h);
        }
        if (i >= len || digits == 0) return std::nullopt;
        ++i;  // '}'
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
        append_utf8(out, static_cast<UChar32>(v));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string q = zelto::page::js_quote(in);
  auto back = read_literal(q);
  expect(back.has_value());
  expect(*back == lossy(in));

  // The prefix lines are exactly the two assignments around that literal.
  size_t nl = in.find('\n');
  std::string_view address = in.substr(0, nl);
  std::optional<std::string_view> lang;
  if (nl != std::string_view::npos) lang = in.substr(nl + 1);
  const std::string lines = zelto::page::prefix_lines(address, lang);
  std::string want = "window.__ZL_PANEL_URL=" + zelto::page::js_quote(address) + ";\n";
  if (lang) want += "window.__ZL_BOOT_LANG=" + zelto::page::js_quote(*lang) + ";\n";
  expect(lines == want);
  return 0;
}
