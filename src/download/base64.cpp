#include <array>
#include <cstring>

#include "download/download.h"

namespace download {
namespace {

constexpr uint8_t k_skip = 0x40;  // tab, LF, CR, space
constexpr uint8_t k_end = 0x41;   // "="
constexpr uint8_t k_bad = 0x80;

constexpr std::array<uint8_t, 256> make_values() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = k_bad;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<uint8_t>(i);
    t['a' + i] = static_cast<uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = k_skip;
  t['='] = k_end;
  return t;
}

// Each quad position has its own table with the sextet already shifted into
// place; bit 24 marks anything that is not a plain alphabet byte, so one OR of
// four lookups both decodes a quad and tells whether the fast path holds.
constexpr uint32_t k_not_plain = 1u << 24;

constexpr std::array<uint32_t, 256> make_shifted(int shift) {
  constexpr auto values = make_values();
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = values[c] < 64 ? static_cast<uint32_t>(values[c]) << shift : k_not_plain;
  return t;
}

constexpr auto k_values = make_values();
constexpr auto k_q0 = make_shifted(18);
constexpr auto k_q1 = make_shifted(12);
constexpr auto k_q2 = make_shifted(6);
constexpr auto k_q3 = make_shifted(0);

}  // namespace

sys::Result<std::string> decode_base64(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  std::string out;
  out.resize(n / 4 * 3 + 3);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  size_t len = 0;

  uint32_t acc = 0;  // pending bits in the low `bits` positions
  int bits = 0;
  size_t i = 0;
  while (i < n) {
    // Fast path: whole quads of alphabet bytes while no bits are pending.
    if (bits == 0) {
      while (i + 4 <= n) {
        uint32_t v = k_q0[in[i]] | k_q1[in[i + 1]] | k_q2[in[i + 2]] | k_q3[in[i + 3]];
        if (v & k_not_plain) break;
        o[len] = static_cast<unsigned char>(v >> 16);
        o[len + 1] = static_cast<unsigned char>(v >> 8);
        o[len + 2] = static_cast<unsigned char>(v);
        len += 3;
        i += 4;
      }
      if (i >= n) break;
    }
    uint8_t v = k_values[in[i++]];
    if (v < 64) {
      acc = (acc << 6) | v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        o[len++] = static_cast<unsigned char>(acc >> bits);
        acc &= (1u << bits) - 1;
      }
    } else if (v == k_skip) {
      continue;
    } else if (v == k_end) {
      break;
    } else {
      return sys::error("bad base64");
    }
  }
  out.resize(len);
  return out;
}

}  // namespace download
