/*
 * Converts between raw bytes, percent-encoded text and code points. None of these functions
 * reports an error: malformed escapes stay as they are and ill-formed UTF-8 becomes U+FFFD.
 * percent_decode works on bytes, so its output need not be valid UTF-8, and host_parse checks for
 * that.
 */
#include "encode.h"

#include "sys/sys.h"

namespace url::detail {

void percent_encode_append(std::string_view input, const EncodeSet& set, std::string& out) {
  // Runs that need no encoding go in whole.
  size_t i = 0;
  while (i < input.size()) {
    size_t j = i;
    while (j < input.size() && !set[static_cast<unsigned char>(input[j])]) ++j;
    out.append(input.data() + i, j - i);
    if (j == input.size()) break;
    percent_encode_byte(input[j], set, out);
    i = j + 1;
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    unsigned char c = input[i];
    // Both digits must be present: "%41" becomes "A", while "%4" and "%zz" are copied unchanged.
    if (c == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) && is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::u32string utf8_to_utf32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0xFFFD;
    size_t consumed = 1;
    // On failure consumed is at least 1, so the loop always advances. E2 82 41 yields U+FFFD for
    // the first two bytes, then U+0041.
    size_t n = sys::decode_utf8(s, i, cp, &consumed);
    if (n == 0) {
      out.push_back(0xFFFD);
      i += consumed;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace url::detail
