// The quoting needs the general category and Grapheme_Extend property of
// every code point. ICU supplies both; the web view already loads ICU, so it
// adds nothing at run time, where a table of our own would add its size.
#include "page/prefix.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zelto::page {

namespace {

bool needs_code_point_escape(UChar32 c) {
  if (c == 0x20) return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
  }
}

void append_code_point_escape(std::string& out, UChar32 c) {
  static constexpr char k_hex[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = k_hex[c & 0xf];
    c >>= 4;
  } while (c);
  out += "\\u{";
  while (n) out += buf[--n];
  out += '}';
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string js_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t len = static_cast<int32_t>(text.size()), i = 0;
  while (i < len) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case 0:
        // "\0" before a digit would read as a legacy octal escape (or be a
        // syntax error in strict code), so the long form is written there.
        if (i < len && is_ascii_digit(text[i])) append_code_point_escape(out, 0);
        else out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for an ill-formed sequence
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else if (needs_code_point_escape(c)) {
      append_code_point_escape(out, c);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string prefix_lines(std::string_view address, std::optional<std::string_view> boot_language) {
  std::string out = "window.__ZL_PANEL_URL=" + js_quote(address) + ";\n";
  if (boot_language) out += "window.__ZL_BOOT_LANG=" + js_quote(*boot_language) + ";\n";
  return out;
}

}  // namespace zelto::page
