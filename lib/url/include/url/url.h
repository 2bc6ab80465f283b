// WHATWG URL Standard parser and serializer, and the small URL Pattern
// matcher the access table needs. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url {

namespace detail {
struct Parser;
}

class Url {
 public:
  // The standard's accessors (the URL API's getters), serialized.
  std::string href() const;
  std::string protocol() const;  // scheme + ":"
  const std::string& username() const { return m_username; }
  const std::string& password() const { return m_password; }
  std::string host() const;      // hostname + (":" port if any)
  std::string hostname() const;  // serialized host ("" when none); IPv6 in []
  std::string port() const;      // "" when none
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment
  std::string origin() const;  // "null" for opaque origins

  const std::string& scheme() const { return m_scheme; }
  bool has_host() const { return m_host.has_value(); }
  bool is_special() const { return m_special != Special::no; }
  std::optional<uint16_t> port_number() const { return m_port; }

  // Views of the URL record without copies. host_view() is "" when there is
  // no host; the path is the serialized path (what pathname() returns).
  std::string_view host_view() const { return m_host ? std::string_view(*m_host) : std::string_view(); }
  std::string_view path_view() const { return m_path; }
  bool has_opaque_path() const { return m_opaque_path; }
  const std::optional<std::string>& query() const { return m_query; }
  const std::optional<std::string>& fragment() const { return m_fragment; }

 private:
  friend struct detail::Parser;
  enum class Special : uint8_t { no, ftp, file, http, https, ws, wss };

  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  std::optional<std::string> m_host;  // serialized host
  std::optional<uint16_t> m_port;
  Special m_special = Special::no;
  bool m_opaque_path = false;
  // The path list kept serialized: "/" before each segment, or the opaque
  // path as it stands. Saves one allocation per segment.
  std::string m_path;
  std::optional<std::string> m_query;
  std::optional<std::string> m_fragment;
};

// The basic URL parser. nullopt = failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
// Parses `input` against `base` (a text), as new URL(input, base) does.
std::optional<Url> parse(std::string_view input, std::string_view base);

// domain to ASCII (UTS #46 non-transitional, CheckHyphens off, the
// standard's forbidden domain code points). `domain` is UTF-8.
// nullopt = failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// A URL Pattern, after the URL Pattern Standard, for the parts the access
// table needs: literal text and "*" wildcards in every component. Named
// groups, regexp groups, "{}" groups and modifiers are not supported (compile
// fails), nor are options such as ignoreCase.
class Pattern {
 public:
  // The components of a URLPatternInit dictionary; unset = absent.
  struct Init {
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
  };

  // What a constructor string leaves unset. access_table: the access
  // table's rule on top of the standard's, so that an empty or missing path
  // (or "/"), query and fragment match anything. url_pattern: exactly the
  // standard's result.
  enum class Defaults { access_table, url_pattern };

  static std::optional<Pattern> compile(std::string_view constructor_string,
                                        Defaults defaults = Defaults::access_table);
  static std::optional<Pattern> compile(const Init& init);

  bool match(const Url& u) const;
  bool match(std::string_view input) const;  // parses first; no match on failure
  bool match(std::string_view input, std::string_view base) const;
  // Matches a dictionary of URL components (missing ones are "").
  bool match(const Init& input) const;
  const std::string& source() const { return m_source; }

  // Component patterns after compiling, as the standard writes them back
  // ("*" = any).
  std::string protocol, username, password, hostname, port, pathname, search, hash;

  // One compiled component: literal runs and wildcards, in order.
  struct Segment {
    bool wildcard;
    std::string text;
  };

 private:
  static std::optional<Pattern> create(Init processed, std::string source);
  bool match_components(std::string_view protocol, std::string_view username, std::string_view password,
                        std::string_view hostname, std::string_view port, std::string_view pathname,
                        std::string_view search, std::string_view hash) const;

  std::string m_source;
  std::vector<Segment> m_protocol, m_username, m_password, m_hostname, m_port, m_pathname, m_search, m_hash;
};

}  // namespace url
