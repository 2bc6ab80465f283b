/*
 * Provides error texts, UTF-8 checking and decoding, environment access and path handling on plain
 * strings. The UTF-8 functions share valid_seq, which accepts one sequence or returns 0;
 * decode_utf8 and utf8_lossy then ask invalid_len how far to skip, so both resynchronize at the
 * same byte. The path functions work on the text alone and never look at the file system.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sys/sys.h"

namespace sys {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be `buf`.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

// Reads errno, so it must be called before anything else that could change it.
Error last_os_error() { return Error{os_error_text(errno)}; }

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when ill-formed.
size_t valid_seq(std::string_view s, size_t i) {
  // The index is not checked, so each use must first compare the sequence length with n; the
  // callers guarantee that i itself is in range.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const size_t n = s.size() - i;
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out as lead bytes because they could only start overlong forms of
  // ASCII.
  if (c >= 0xC2 && c <= 0xDF) return (n >= 2 && (b(1) & 0xC0) == 0x80) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // After 0xE0, a second byte below 0xA0 would encode a value that fits in two bytes.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
    return (b(1) >= lo && b(1) <= hi && (b(2) & 0xC0) == 0x80) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // The same idea for four bytes: 0xF0 needs 0x90 or more to exceed U+FFFF, and 0xF4 allows at
    // most 0x8F to stay within U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    return (b(1) >= lo && b(1) <= hi && (b(2) & 0xC0) == 0x80 && (b(3) & 0xC0) == 0x80) ? 4 : 0;
  }
  return 0;
}

// Length of the maximal subpart of an ill-formed sequence at s[i] (>= 1).
size_t invalid_len(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const size_t n = s.size() - i;
  unsigned char c = b(0);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t k = 1;
  // Only the second byte has a narrowed range. For E2 82 41, 82 fits and 41 does not, so the
  // result is 2 and decoding resumes at 41.
  if (k < n && k < need && b(k) >= lo && b(k) <= hi) {
    ++k;
    while (k < n && k < need && (b(k) & 0xC0) == 0x80) ++k;
  }
  return k;
}

}  // namespace

// On success returns the length and sets cp. On failure returns 0, leaves cp untouched and, if
// invalid is given, stores the number of bytes to skip. i must be less than s.size().
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp, size_t* invalid) {
  const size_t k = valid_seq(s, i);
  if (k == 0) {
    if (invalid) *invalid = invalid_len(s, i);
    return 0;
  }
  // Indexed by sequence length, these masks keep the payload bits of the lead byte. E2 82 AC gives
  // 2, then 0x82, then 0x20AC.
  static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = static_cast<unsigned char>(s[i]) & lead_bits[k];
  for (size_t j = 1; j < k; ++j) value = (value << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
  cp = value;
  return k;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t k = valid_seq(s, i);
    if (k == 0) return false;
    i += k;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t k = valid_seq(s, i);
    if (k) {
      out.append(s.substr(i, k));
      i += k;
    } else {
      // These three bytes are U+FFFD in UTF-8, written once per invalid subpart.
      out.append("\xEF\xBF\xBD");
      i += invalid_len(s, i);
    }
  }
  return out;
}

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool set_env(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }

std::string normalize_path(std::string_view path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The bound includes size() so that an empty last segment ends the loop cleanly; it is dropped,
  // and with it any trailing slash.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      // A ".." cancels the segment before it. At the root it vanishes, while a relative path keeps
      // it: "/../a" becomes "/a", but "a/../../b" becomes "../b".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(seg);
    } else {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out.append(parts[k]);
  }
  if (out.empty()) out = ".";
  return out;
}

std::string temp_dir() {
  auto t = get_env("TMPDIR");
  return t && !t->empty() ? *t : std::string("/tmp");
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only s is lower-cased, so lower_suffix must already be in lower case to match.
bool ends_with_ci(std::string_view s, std::string_view lower_suffix) {
  return s.size() >= lower_suffix.size() && ascii_lower(s.substr(s.size() - lower_suffix.size())) == lower_suffix;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (p.empty() || p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

}  // namespace sys
