// The URL serializer and the URL API's getters.
#include "url/url.h"

namespace url {

// A query or fragment that is set but empty still writes its "?" or "#" here, whereas search() and
// hash() return an empty string for it.
std::string Url::href() const {
  std::string out;
  // Only a size estimate: the username and password are not counted, and the string grows if they
  // need more room.
  out.reserve(m_scheme.size() + m_path.size() + (m_host ? m_host->size() : 0) + 16 + (m_query ? m_query->size() : 0) +
              (m_fragment ? m_fragment->size() : 0));
  out += m_scheme;
  out.push_back(':');
  if (m_host) {
    out += "//";
    // A username alone gives "user@", a password alone gives ":pw@"; with neither, the "@" is left
    // out too.
    if (!m_username.empty() || !m_password.empty()) {
      out += m_username;
      if (!m_password.empty()) {
        out.push_back(':');
        out += m_password;
      }
      out.push_back('@');
    }
    out += *m_host;
    if (m_port) {
      out.push_back(':');
      out += std::to_string(*m_port);
    }
  } else if (!m_opaque_path && m_path.size() > 1 && m_path[0] == '/' && m_path[1] == '/') {
    // Without it, an empty first segment would read back as a host.
    out += "/.";
  }
  out += m_path;
  if (m_query) {
    out.push_back('?');
    out += *m_query;
  }
  if (m_fragment) {
    out.push_back('#');
    out += *m_fragment;
  }
  return out;
}

std::string Url::protocol() const { return m_scheme + ":"; }

std::string Url::host() const {
  if (!m_host) return {};
  if (!m_port) return *m_host;
  return *m_host + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const { return m_host ? *m_host : std::string(); }

std::string Url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }

std::string Url::pathname() const { return m_path; }

std::string Url::search() const {
  if (!m_query || m_query->empty()) return {};
  return "?" + *m_query;
}

std::string Url::hash() const {
  if (!m_fragment || m_fragment->empty()) return {};
  return "#" + *m_fragment;
}

// Built on host(), so a port that is set is part of the origin. Every case that yields no such
// origin returns the literal text "null".
std::string Url::origin() const {
  switch (m_special) {
    case Special::ftp:
    case Special::http:
    case Special::https:
    case Special::ws:
    case Special::wss:
      return m_scheme + "://" + host();
    case Special::file:
      return "null";
    case Special::no:
      break;
  }
  if (m_scheme == "blob") {
    // A blob URL has the origin of the http(s) URL it names.
    auto inner = parse(pathname());
    // The check on the inner scheme also bounds the recursion: an http or https URL returns from
    // the switch above, so a blob URL nested in another gives "null" rather than recursing
    // further.
    if (inner && (inner->m_special == Special::http || inner->m_special == Special::https)) return inner->origin();
  }
  return "null";
}

}  // namespace url
