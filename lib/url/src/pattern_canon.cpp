// The URL Pattern Standard's canonicalizers: literal pattern text and URL
// components read the way the URL parser would read them.
#include <array>

#include "encode.h"
#include "host.h"
#include "pattern_internal.h"

namespace url::pattern_detail {

using detail::encode_sets;
using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

namespace {
// Puts the literal text of each URL component into canonical form, with nullopt for text the
// component cannot hold. The canonicalize_* functions share one signature, so compile_component
// can take any of them as its encoder. hostname_canonical and port_canonical also need to know
// about the scheme, and their one-argument forms call them with that argument fixed. Empty text
// must come back as an empty string, not nullopt, because parse_pattern_string also encodes the
// empty prefix of a bare "*".
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};
}  // namespace

bool is_special_scheme(std::string_view s) {
  for (auto scheme : kSpecialSchemes)
    if (s == scheme) return true;
  return false;
}

// An empty result means there is no default port, which is the case for "file" although it is a
// special scheme. port_canonical compares the result with a non-empty number, so the empty string
// never matches there.
std::string default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

namespace {
// The URL parser drops every tab and newline before it starts.
std::string strip_tab_newline(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char c : v)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}
}  // namespace

std::optional<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto u = parse(std::string(value) + "://dummy.test");
  if (!u) return std::nullopt;
  return u->scheme();
}

std::optional<std::string> canonicalize_userinfo(std::string_view value) {
  std::string out;
  detail::percent_encode_append(value, encode_sets().userinfo, out);
  return out;
}

// The host state's reading of a hostname: up to the first "/", "?", "#" or
// "\" (special); a ":" outside brackets fails.
std::optional<std::string> hostname_canonical(std::string_view raw, bool special) {
  if (raw.empty()) return std::string();
  std::string stripped = strip_tab_newline(raw);
  std::string_view value = stripped;
  bool inside_brackets = false;
  size_t end = 0;
  for (; end < value.size(); ++end) {
    char c = value[end];
    if (c == ':' && !inside_brackets) return std::nullopt;
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  // Text made only of tabs and newlines passes the empty check above but fails here, as does text
  // that starts with a delimiter such as "/".
  if (end == 0) return std::nullopt;
  // Only the part before the delimiter is read, so "a.b/c" is parsed as "a.b".
  return detail::host_parse(value.substr(0, end), !special);
}

std::optional<std::string> canonicalize_hostname(std::string_view value) { return hostname_canonical(value, true); }

std::optional<std::string> canonicalize_opaque_hostname(std::string_view value) {
  return hostname_canonical(value, false);
}

std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    // The check goes character by character, so a piece of an address between wildcards passes
    // too. A "." fails.
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') return std::nullopt;
    out.push_back(static_cast<char>(detail::ascii_lower(c)));
  }
  return out;
}

std::optional<std::string> port_canonical(std::string_view raw, std::string_view protocol) {
  if (raw.empty()) return std::string();
  std::string value = strip_tab_newline(raw);
  // The port state with a state override: the digits up to the first other
  // code point count, and there must be some.
  uint32_t port = 0;
  size_t n = 0;
  for (; n < value.size() && is_ascii_digit(value[n]); ++n) {
    port = port * 10 + (value[n] - '0');
    // Testing after each digit keeps port at 65535 or less, so the next multiplication by ten
    // cannot overflow however long the input is.
    if (port > 65535) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  // Printing the number drops leading zeros: "0080" becomes "80", and with protocol "http" that is
  // the default port, so the result is empty.
  std::string out = std::to_string(port);
  if (out == default_port_of(protocol)) return std::string();
  return out;
}

std::optional<std::string> canonicalize_port(std::string_view value) { return port_canonical(value, {}); }

// The path state on a non-special URL with a state override: segments
// percent-encoded, "." and ".." applied.
std::string path_canonical(std::string_view value) {
  std::string path, buffer;
  auto single_dot = [](std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; };
  auto double_dot = [](std::string_view s) {
    if (s.size() < 2 || s.size() > 6) return false;
    std::string lower;
    for (char c : s) lower.push_back(static_cast<char>(detail::ascii_lower(c)));
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
  };
  // A leading "/" is skipped because each segment writes its own slash; starting at 0 would turn
  // "/a" into "//a".
  size_t i = value.empty() || value[0] != '/' ? 0 : 1;
  for (;; ++i) {
    bool at_end = i >= value.size();
    if (at_end || value[i] == '/') {
      bool slash = !at_end;
      // A ".." cuts the last segment: for "/a/../b", path goes from "/a" to empty and then to
      // "/b". At the end of the input the slash is put back, so "/a/.." gives "/" and not an empty
      // path.
      if (double_dot(buffer)) {
        size_t cut = path.rfind('/');
        if (cut != std::string::npos) path.resize(cut);
        if (!slash) path.push_back('/');
      } else if (single_dot(buffer) && !slash) {
        path.push_back('/');
      } else if (!single_dot(buffer)) {
        path.push_back('/');
        path += buffer;
      }
      buffer.clear();
      if (at_end) break;
    } else {
      detail::percent_encode_byte(value[i], encode_sets().path, buffer);
    }
  }
  return path;
}

std::optional<std::string> canonicalize_pathname(std::string_view raw) {
  if (raw.empty()) return std::string();
  std::string value = strip_tab_newline(raw);
  if (value.empty()) return value;
  bool leading_slash = value[0] == '/';
  // path_canonical puts a slash before the first segment, which relative text must not gain. With
  // "/-" in front, "foo" becomes "/-foo" and loses two characters again afterwards. The "-" also
  // keeps a leading ".." from being applied, since "-.." is an ordinary segment.
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  std::string out = path_canonical(modified);
  if (!leading_slash) out.erase(0, 2);
  return out;
}

std::optional<std::string> canonicalize_opaque_pathname(std::string_view value) {
  std::string out;
  detail::percent_encode_append(strip_tab_newline(value), encode_sets().c0_control, out);
  return out;
}

std::optional<std::string> canonicalize_search(std::string_view value) {
  std::string out;
  detail::percent_encode_append(strip_tab_newline(value), encode_sets().query, out);
  return out;
}

std::optional<std::string> canonicalize_hash(std::string_view value) {
  std::string out;
  detail::percent_encode_append(strip_tab_newline(value), encode_sets().fragment, out);
  return out;
}

}  // namespace url::pattern_detail
