// Host parsing of the URL Standard: domains, IPv4 in all its number forms,
// IPv6 with compression and embedded IPv4, and opaque hosts.
#include "host.h"

#include <array>
#include <cstdint>

#include "encode.h"
#include "sys/sys.h"
#include "url/url.h"

namespace url::detail {

namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // host_parse has already percent-decoded the domain, so a "%" seen here comes from an escaped
  // percent sign or a malformed escape.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser. Values above 2^32 are clamped: they fail in the
// IPv4 parser whatever their exact size.
std::optional<uint64_t> ipv4_number_parse(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x1F" is 31 and "017" is 15. A lone "0" is too short for either
  // and stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" or "0X" gets here, and it counts as zero.
  if (input.empty()) return 0;
  uint64_t value = 0;
  for (unsigned char c : input) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(c)) digit = hex_value(c);
    else if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    // Clamping after each digit keeps the next multiplication far from overflowing 64 bits, and
    // further digits cannot bring the value back into range.
    if (value > (uint64_t{1} << 32)) value = (uint64_t{1} << 32) + 1;
  }
  return value;
}

// ends in a number
bool ends_in_a_number(std::string_view input) {
  // The last label, ignoring one trailing empty label.
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;
  }
  size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (unsigned char c : last) all_digits &= is_ascii_digit(c);
    if (all_digits) return true;
  }
  // After the digit test, this can only succeed for hexadecimal labels such as "0x7f".
  return ipv4_number_parse(last).has_value();
}

std::string ipv4_serialize(uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (i * 8)) & 0xFF);
    if (i) out.push_back('.');
  }
  return out;
}

// The IPv4 parser.
std::optional<std::string> ipv4_parse(std::string_view input) {
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Checked before the store, so a fifth part is refused without writing past the array.
    if (count == 4) return std::nullopt;
    auto n = ipv4_number_parse(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Every part but the last is one byte; the last fills the rest.
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part covers the 5 - count bytes that remain. In "127.1" count is 2, so it may use 24
  // bits, and the sum below is 127 << 24 plus 1, or 127.0.0.1.
  uint64_t limit = uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return ipv4_serialize(static_cast<uint32_t>(ipv4));
}

std::string ipv6_serialize(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  int compress = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison lets the first of equally long runs win, and best_len starting at 1
    // leaves a single zero piece written out.
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run; the first nonzero piece ends the skipping, so later
    // zeros are written normally.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // A run at the start has to write both colons; elsewhere the piece before it has already
      // written one.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is always written so that a zero piece
      // appears as "0".
      if (d || started || shift == 0) {
        out.push_back(hex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// The IPv6 parser.
std::optional<std::string> ipv6_parse(std::string_view input) {
  // All pieces start at zero, so the gap that "::" stands for never needs filling.
  std::array<uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  size_t pointer = 0;
  // Gives -1 past the end, so the code can look ahead without separate bounds checks.
  auto at = [&](size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    // The "::" uses up one piece itself, so at most seven can be written out beside it. compress
    // is the index just after that piece.
    compress = ++piece_index;
  }
  while (at(pointer) != -1) {
    // Refuses a ninth piece before anything is stored outside the array.
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    uint32_t value = 0;
    int length = 0;
    while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + hex_value(at(pointer));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal were really the first decimal number, so step back and
      // read them again.
      pointer -= length;
      // Two free pieces are needed, so the IPv4 part can start at index 6 at the latest.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) ++pointer;
          else return std::nullopt;
        }
        if (at(pointer) == -1 || !is_ascii_digit(at(pointer))) return std::nullopt;
        while (at(pointer) != -1 && is_ascii_digit(at(pointer))) {
          int number = at(pointer) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Each piece collects two numbers: 192 and then 168 give 192 * 0x100 + 168, or 0xC0A8. The
        // index moves on after the second and fourth.
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The inner loop has consumed all input and stored its pieces, so the store at the end of
      // the outer loop must be skipped.
      break;
    } else if (at(pointer) == ':') {
      ++pointer;
      // A single trailing colon is an error. In "1::" another colon follows, and the next round
      // takes it as the compression.
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Move the pieces after "::" to the end.
    int swaps = piece_index - compress;
    piece_index = 7;
    // For "1::2" the pieces are 1, 0, 2 with compress 2 and piece_index 3, so one swap moves the 2
    // from index 2 to index 7.
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::" all eight pieces must be present.
    return std::nullopt;
  }
  return ipv6_serialize(address);
}

// The opaque-host parser.
std::optional<std::string> opaque_host_parse(std::string_view input) {
  for (unsigned char c : input)
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  std::string out;
  out.reserve(input.size());
  // "%" is neither forbidden here nor in this set, so existing escapes pass through unchanged.
  percent_encode_append(input, encode_sets().c0_control, out);
  return out;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The checks of UseSTD3ASCIIRules and VerifyDnsLength on an ASCII result.
bool strict_ascii_ok(std::string_view s) {
  // A trailing dot is allowed one byte on top of the 253.
  if (s.empty() || s.size() > 253 + (s.back() == '.' ? 1 : 0)) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // The empty label after a final dot is accepted, as in "a.b."; "." alone fails because its
    // first label is empty.
    bool trailing_root = dot == std::string_view::npos && label.empty() && start > 0;
    if (!trailing_root && (label.empty() || label.size() > 63)) return false;
    for (unsigned char c : label)
      if (!(is_ascii_alphanumeric(c) || c == '-')) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> host_parse(std::string_view input, bool is_opaque) {
  // Brackets are tested first because an IPv6 address is parsed the same way for opaque and domain
  // hosts.
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return ipv6_parse(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return opaque_host_parse(input);
  // The percent-decoded host, read as UTF-8. Skip the copy when there is
  // nothing to decode.
  std::optional<std::string> ascii;
  if (input.find('%') == std::string_view::npos) {
    ascii = domain_to_ascii(input);
  } else {
    std::string decoded = percent_decode(input);
    // domain_to_ascii refuses ill-formed UTF-8, so bytes that decoding exposed, such as "%FF", are
    // first replaced by U+FFFD.
    if (!is_ascii(decoded) && !sys::is_valid_utf8(decoded)) decoded = sys::utf8_lossy(decoded);
    ascii = domain_to_ascii(decoded);
  }
  if (!ascii) return std::nullopt;
  // Tested on the converted name, so "1.2.3.%34" is recognized as an IPv4 address too. Once the
  // name ends in a number, a failed IPv4 parse fails the whole host.
  if (ends_in_a_number(*ascii)) return ipv4_parse(*ascii);
  return ascii;
}

}  // namespace url::detail

namespace url {

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  if (detail::is_ascii(domain)) {
    // ASCII input is only lower-cased: labels such as "xn--" that would not
    // decode are left for DNS to refuse.
    result.resize(domain.size());
    bool forbidden = false;
    for (size_t i = 0; i < domain.size(); ++i) {
      unsigned char c = domain[i];
      forbidden |= detail::is_forbidden_domain_code_point(c);
      result[i] = static_cast<char>(detail::ascii_lower(c));
    }
    // The strict case ignores the flag and goes on to strict_ascii_ok, which admits only letters,
    // digits, hyphens and dots and so refuses every forbidden character as well.
    if (!be_strict) return forbidden || result.empty() ? std::nullopt : std::optional(std::move(result));
  } else {
    if (!sys::is_valid_utf8(domain)) return std::nullopt;
    auto mapped = detail::uts46_to_ascii(domain);
    if (!mapped) return std::nullopt;
    result = std::move(*mapped);
  }
  if (result.empty()) return std::nullopt;
  if (be_strict) {
    if (!detail::strict_ascii_ok(result)) return std::nullopt;
  } else {
    // Only mapped non-ASCII input gets here. It is checked after mapping because mapping can
    // produce ASCII: a fullwidth slash turns into "/".
    for (unsigned char c : result)
      if (detail::is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  return result;
}

}  // namespace url
