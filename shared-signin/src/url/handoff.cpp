#include "shared_signin/handoff.h"
#include "shared_signin/signin.h"

namespace shared_signin {

std::string encode_component(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  return out;
}

std::string session_url(std::string_view api_base, std::string_view ticket, std::string_view next) {
  return std::string(api_base) + "/api/sso/session?ticket=" + encode_component(ticket) +
         "&next=" + encode_component(next);
}

std::string sanitize_next(std::string_view location) {
  // Browsers drop tabs and line breaks from addresses: so does this, first.
  std::string s;
  s.reserve(location.size());
  for (char c : location) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  std::string_view t = trim_unicode(s);
  if (auto p = t.find("://"); p != std::string_view::npos) t.remove_prefix(p + 3);
  // Browsers also read "\" as "/" before the query, so "/\evil.example/"
  // would leave the origin. Only after the step above: it may cut away the
  // "?" or "#" that ended the path.
  std::string u(t);
  for (char& c : u) {
    if (c == '?' || c == '#') break;
    if (c == '\\') c = '/';
  }
  std::string_view v = u;
  const size_t first = v.find_first_of("/?#");
  if (first == std::string_view::npos) return "/";
  std::string_view rest = v.substr(first);
  const bool add_slash = rest.front() != '/';
  // Collapse a leading run of slashes to one: "//host" would leave the origin.
  if (!add_slash) {
    while (rest.size() > 1 && rest.substr(0, 2) == "//") rest.remove_prefix(1);
  }
  std::string out;
  out.reserve(rest.size() + 1);
  if (add_slash) out += '/';
  out.append(rest);
  return out;
}

}  // namespace shared_signin
