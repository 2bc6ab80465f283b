// Percent-encoding, percent-decoding and the code-point classes of the URL
// Standard, over UTF-8 bytes. Every byte >= 0x80 belongs to every
// percent-encode set, so encoding a UTF-8 string byte by byte gives the same
// result as encoding it code point by code point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

// A percent-encode set as a 256-entry table: true = encode that byte.
using EncodeSet = std::array<bool, 256>;

struct EncodeSets {
  EncodeSet c0_control;
  EncodeSet fragment;
  EncodeSet query;
  EncodeSet special_query;
  EncodeSet path;
  EncodeSet userinfo;
  EncodeSet component;
};

namespace sets_impl {
constexpr EncodeSets make() {
  EncodeSets s{};
  auto add = [](EncodeSet& set, const char* chars) {
    for (; *chars; ++chars) set[static_cast<unsigned char>(*chars)] = true;
  };
  for (int c = 0; c < 256; ++c) s.c0_control[c] = c < 0x20 || c > 0x7E;
  s.fragment = s.c0_control;
  add(s.fragment, " \"<>`");
  s.query = s.c0_control;
  add(s.query, " \"#<>");
  s.special_query = s.query;
  add(s.special_query, "'");
  s.path = s.query;
  add(s.path, "?^`{}");
  s.userinfo = s.path;
  add(s.userinfo, "/:;=@[\\]|");
  s.component = s.userinfo;
  add(s.component, "$%&+,");
  return s;
}
inline constexpr EncodeSets kSets = make();
}  // namespace sets_impl

constexpr const EncodeSets& encode_sets() { return sets_impl::kSets; }

inline bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alphanumeric(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_hex_digit(unsigned char c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline unsigned char ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }
inline int hex_value(unsigned char c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// UTF-8 percent-encode one byte of a code point's encoding into `out`.
inline void percent_encode_byte(unsigned char c, const EncodeSet& set, std::string& out) {
  static constexpr char hex[] = "0123456789ABCDEF";
  if (set[c]) {
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0xF]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Appends `input` to `out`, percent-encoding the bytes that `set` names.
void percent_encode_append(std::string_view input, const EncodeSet& set, std::string& out);

// The standard's percent-decode of a byte sequence.
std::string percent_decode(std::string_view input);

// Decodes UTF-8 to code points, each maximal invalid subpart as U+FFFD.
std::u32string utf8_to_utf32(std::string_view s);
void append_utf8(char32_t c, std::string& out);

}  // namespace url::detail
