// UTS #46 ToASCII for domains with non-ASCII code points, with the options
// that the URL Standard fixes: non-transitional, CheckHyphens off,
// CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off, VerifyDnsLength off.
//
// libidn2 does the work. It adds IDNA2008's own rules on top of UTS #46:
// symbols that IDNA2008 disallows (U+2603, U+2665, ...), the hyphen rules,
// the DNS length limits and an A-label round trip. When it refuses a domain
// for one of those reasons only, ICU's UTS #46 processing, which can leave
// them out, gives the answer. (Checked code point by code point from U+0080
// to U+31FFF: with this, the two never differ.)
// Both carry Unicode 15.0 data; the few code points whose processing later
// versions changed are brought up to date before either sees the domain.
#include <idn2.h>
#include <unicode/uidna.h>

#include <cstdlib>

#include "encode.h"
#include "host.h"

namespace url::detail {

namespace {

// Code points whose UTS #46 processing changed after Unicode 15.0, as the
// later tables give them: ẞ maps to ß (no longer "ss"); the Georgian capitals
// U+10A0..U+10CD, U+04C0, U+2183 and five compatibility ideographs map
// to their lower-case or unified forms (no longer disallowed); the Mongolian
// vowel separator, the deprecated format controls, the Hangul fillers, the
// Khmer inherent vowels and the musical format controls are ignored; U+2132
// maps to U+214E.
// Returns 0 to drop the code point, or the code point to use.
char32_t updated_code_point(char32_t c) {
  if (c == 0x1E9E) return 0x00DF;
  if (c >= 0x10A0 && c <= 0x10C5) return 0x2D00 + (c - 0x10A0);
  if (c == 0x10C7 || c == 0x10CD) return 0x2D00 + (c - 0x10A0);
  if (c == 0x04C0) return 0x04CF;
  if (c == 0x2183) return 0x2184;
  switch (c) {  // CJK compatibility ideographs with corrected mappings
    case 0x2F868:
      return 0x36FC;
    case 0x2F874:
      return 0x5F53;
    case 0x2F91F:
      return 0x243AB;
    case 0x2F95F:
      return 0x7AEE;
    case 0x2F9BF:
      return 0x45D7;
  }
  if (c == 0x2132) return 0x214E;
  if (c == 0x180E || (c >= 0x206A && c <= 0x206F)) return 0;
  if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0) return 0;
  if (c == 0x17B4 || c == 0x17B5 || (c >= 0x1D173 && c <= 0x1D17A)) return 0;
  return c;
}

std::string apply_data_updates(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (char32_t c : utf8_to_utf32(domain)) {
    char32_t d = updated_code_point(c);
    if (d) append_utf8(d, out);
  }
  return out;
}

bool idna2008_only_refusal(int rc) {
  switch (rc) {
    case IDN2_DISALLOWED:
    case IDN2_2HYPHEN:
    case IDN2_HYPHEN_STARTEND:
    case IDN2_TOO_BIG_LABEL:
    case IDN2_TOO_BIG_DOMAIN:
    case IDN2_PUNYCODE_BIG_OUTPUT:
    case IDN2_UNASSIGNED:  // libidn2's tables predate Unicode 15.0
    // Its optional A-label round trip refuses mappings such as U+00A8 to
    // U+0020 U+0308, which UTS #46 makes.
    case IDN2_ALABEL_ROUNDTRIP_FAILED:
      return true;
    default:
      return false;
  }
}

const UIDNA* icu_uts46() {
  static const UIDNA* idna = [] {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &ec);
    return U_SUCCESS(ec) ? p : nullptr;
  }();
  return idna;
}

std::optional<std::string> icu_to_ascii(const std::string& domain) {
  const UIDNA* idna = icu_uts46();
  if (!idna) return std::nullopt;
  // The rules the URL Standard turns off: hyphens, empty labels, lengths.
  constexpr uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &ec);
    if (ec == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(ec) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  // libidn2 takes a C string; a NUL would cut the domain short. NUL is a
  // forbidden domain code point anyway.
  if (domain.find('\0') != std::string_view::npos) return std::nullopt;
  std::string input = apply_data_updates(domain);
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(input.c_str(), &out, IDN2_NONTRANSITIONAL);
  if (rc == IDN2_OK) {
    std::string result(out);
    idn2_free(out);
    return result;
  }
  if (!idna2008_only_refusal(rc)) return std::nullopt;
  return icu_to_ascii(input);
}

}  // namespace url::detail
