// URL Pattern: URLPatternInit processing, creating a pattern and matching,
// after the URL Pattern Standard, for patterns made of literal text and "*"
// wildcards. Everything else the standard's pattern syntax has (named and
// regexp groups, "{}" groups, modifiers) fails to compile here.
#include "encode.h"
#include "pattern_internal.h"
#include "sys/sys.h"
#include "url/url.h"

namespace url {

namespace {

using namespace pattern_detail;

// What process_init() is preparing: pattern text, which stays as written until compile_component()
// handles it, or the parts of a URL to match, which are canonicalized on the spot.
enum class InitType { pattern, url };

// A base URL is literal text. In a pattern it has to be escaped, or a "*" in the base's path would
// turn into a wildcard.
std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::pattern ? escape_pattern_string(input) : std::string(input);
}

// In a pattern, an escaped slash or a group that opens with a slash ("\/", "{/") also counts as
// absolute. In a URL only a plain leading "/" does.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Returns nullopt if the base URL does not parse or a canonicalizer refuses a value. For a
// pattern, components that neither init nor the base gives stay unset, and create() turns them
// into "*".
std::optional<Pattern::Init> process_init(const Pattern::Init& init, InitType type) {
  Pattern::Init result;
  // match(const Init&) dereferences all eight components without a check, so each needs a value
  // from the start.
  if (type == InitType::url)
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = std::string();
  std::optional<Url> base;
  if (init.base_url) {
    base = parse(*init.base_url);
    if (!base) return std::nullopt;
    // Components before the first one given come from the base URL.
    bool p = init.protocol.has_value(), h = init.hostname.has_value(), po = init.port.has_value(),
         pa = init.pathname.has_value(), s = init.search.has_value(), u = init.username.has_value();
    if (!p) result.protocol = process_base_url_string(base->scheme(), type);
    // User info is not inherited into a pattern; it stays unset and so becomes "*" there.
    if (type != InitType::pattern && !p && !h && !po && !u)
      result.username = process_base_url_string(base->username(), type);
    if (type != InitType::pattern && !p && !h && !po && !u && !init.password)
      result.password = process_base_url_string(base->password(), type);
    if (!p && !h) result.hostname = process_base_url_string(base->hostname(), type);
    if (!p && !h && !po) result.port = base->port();
    if (!p && !h && !po && !pa) result.pathname = process_base_url_string(base->pathname(), type);
    // A base without a query gives "", not an unset value. A pattern made from the base alone
    // therefore accepts only an empty search, whereas one that also gives a pathname gets "*" for
    // it.
    if (!p && !h && !po && !pa && !s) result.search = process_base_url_string(base->query().value_or(""), type);
    if (!p && !h && !po && !pa && !s && !init.hash)
      result.hash = process_base_url_string(base->fragment().value_or(""), type);
  }
  // Pattern text passes through unchanged, since create() hands the same canonicalizers to
  // compile_component().
  auto canon = [&](const std::string& v, Canonicalizer c) -> std::optional<std::string> {
    if (type == InitType::pattern) return v;
    return c(v);
  };
  if (init.protocol) {
    std::string v = *init.protocol;
    // One trailing ":" is dropped, so "https:" and "https" mean the same.
    if (!v.empty() && v.back() == ':') v.pop_back();
    auto r = canon(v, canonicalize_protocol);
    if (!r) return std::nullopt;
    result.protocol = *r;
  }
  if (init.username) {
    auto r = canon(*init.username, canonicalize_userinfo);
    if (!r) return std::nullopt;
    result.username = *r;
  }
  if (init.password) {
    auto r = canon(*init.password, canonicalize_userinfo);
    if (!r) return std::nullopt;
    result.password = *r;
  }
  // Read only after the protocol has been given or inherited, because the hostname, port and
  // pathname steps below depend on it. An empty protocol is treated like a special one.
  std::string protocol = result.protocol.value_or("");
  bool special_or_empty = protocol.empty() || is_special_scheme(protocol);
  if (init.hostname) {
    auto r = type == InitType::pattern ? std::optional<std::string>(*init.hostname)
                                       : hostname_canonical(*init.hostname, special_or_empty);
    if (!r) return std::nullopt;
    result.hostname = *r;
  }
  if (init.port) {
    auto r = type == InitType::pattern ? std::optional<std::string>(*init.port) : port_canonical(*init.port, protocol);
    if (!r) return std::nullopt;
    result.port = *r;
  }
  if (init.pathname) {
    std::string v = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base's path: base "/a/b" and
    // "c" give "/a/" + "c" = "/a/c". A base path without a slash leaves the value as it is.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(v, type)) {
      std::string base_path = process_base_url_string(base->pathname(), type);
      size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) v = base_path.substr(0, slash + 1) + v;
    }
    auto r = canon(v, special_or_empty ? canonicalize_pathname : canonicalize_opaque_pathname);
    if (!r) return std::nullopt;
    result.pathname = *r;
  }
  if (init.search) {
    std::string_view v = *init.search;
    if (!v.empty() && v[0] == '?') v.remove_prefix(1);
    auto r = canon(std::string(v), canonicalize_search);
    if (!r) return std::nullopt;
    result.search = *r;
  }
  if (init.hash) {
    std::string_view v = *init.hash;
    if (!v.empty() && v[0] == '#') v.remove_prefix(1);
    auto r = canon(std::string(v), canonicalize_hash);
    if (!r) return std::nullopt;
    result.hash = *r;
  }
  return result;
}

// Recognizes "[" at the start, also when escaped or just inside a group. A lone "[" is too short
// to count.
bool hostname_pattern_is_ipv6(std::string_view s) {
  if (s.size() < 2) return false;
  return s[0] == '[' || ((s[0] == '{' || s[0] == '\\') && s[1] == '[');
}

}  // namespace

// Both compile() overloads end here. One component that fails to compile fails the whole pattern.
std::optional<Pattern> Pattern::create(Init init, std::string source) {
  auto processed = process_init(init, InitType::pattern);
  if (!processed) return std::nullopt;
  Init& p = *processed;
  // After this loop every component has a value, which the dereferences below rely on.
  for (auto* c : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
    if (!*c) *c = "*";
  if (is_special_scheme(*p.protocol) && *p.port == default_port_of(*p.protocol)) p.port = "";

  Pattern out;
  out.m_source = std::move(source);
  auto set = [](std::optional<Compiled> c, std::string& pattern_string, std::vector<Segment>& segments) {
    if (!c) return false;
    pattern_string = std::move(c->pattern_string);
    segments = std::move(c->segments);
    return true;
  };
  // The protocol is compiled first because its segments decide how the hostname and pathname are
  // canonicalized.
  if (!set(compile_component(*p.protocol, canonicalize_protocol), out.protocol, out.m_protocol)) return std::nullopt;
  bool special = matches_special_scheme(out.m_protocol);
  if (!set(compile_component(*p.username, canonicalize_userinfo), out.username, out.m_username) ||
      !set(compile_component(*p.password, canonicalize_userinfo), out.password, out.m_password))
    return std::nullopt;
  // The IPv6 test comes before the scheme test, so a bracketed host is handled the same way under
  // any protocol.
  Canonicalizer host_canon = hostname_pattern_is_ipv6(*p.hostname) ? canonicalize_ipv6_hostname
                             : special                             ? canonicalize_hostname
                                                                   : canonicalize_opaque_hostname;
  if (!set(compile_component(*p.hostname, host_canon), out.hostname, out.m_hostname) ||
      !set(compile_component(*p.port, canonicalize_port), out.port, out.m_port))
    return std::nullopt;
  auto path = special ? compile_component(*p.pathname, canonicalize_pathname, '/')
                      : compile_component(*p.pathname, canonicalize_opaque_pathname);
  if (!set(std::move(path), out.pathname, out.m_pathname) ||
      !set(compile_component(*p.search, canonicalize_search), out.search, out.m_search) ||
      !set(compile_component(*p.hash, canonicalize_hash), out.hash, out.m_hash))
    return std::nullopt;
  return out;
}

std::optional<Pattern> Pattern::compile(std::string_view constructor_string, Defaults defaults) {
  std::string storage;
  if (!sys::is_valid_utf8(constructor_string)) {
    // constructor_string now views storage, which must therefore stay alive until the end of the
    // function. The source kept by create() is this repaired text.
    storage = sys::utf8_lossy(constructor_string);
    constructor_string = storage;
  }
  auto parsed = parse_constructor_string(constructor_string);
  if (!parsed) return std::nullopt;
  Init& init = *parsed;
  // Without a base URL a pattern must name its protocol.
  if (!init.protocol) return std::nullopt;
  if (defaults == Defaults::access_table) {
    if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
    if (!init.search || init.search->empty()) init.search = "*";
    if (!init.hash || init.hash->empty()) init.hash = "*";
  }
  return create(std::move(init), std::string(constructor_string));
}

// Unlike the string form, this accepts a missing protocol, which becomes "*" unless a base URL
// supplies one. The source is left empty.
std::optional<Pattern> Pattern::compile(const Init& init) { return create(init, std::string()); }

bool Pattern::match_components(std::string_view protocol_v, std::string_view username_v, std::string_view password_v,
                               std::string_view hostname_v, std::string_view port_v, std::string_view pathname_v,
                               std::string_view search_v, std::string_view hash_v) const {
  // Cheapest and most selective first.
  return glob_match(m_protocol, protocol_v) && glob_match(m_hostname, hostname_v) && glob_match(m_port, port_v) &&
         glob_match(m_pathname, pathname_v) && glob_match(m_username, username_v) &&
         glob_match(m_password, password_v) && glob_match(m_search, search_v) && glob_match(m_hash, hash_v);
}

bool Pattern::match(const Url& u) const {
  // The URL stores its port as a number; the local keeps the text alive while match_components()
  // views it.
  auto port_text = u.port();
  return match_components(u.scheme(), u.username(), u.password(), u.host_view(), port_text, u.path_view(),
                          u.query() ? std::string_view(*u.query()) : std::string_view(),
                          u.fragment() ? std::string_view(*u.fragment()) : std::string_view());
}

// Input that does not parse simply does not match. With no base, that includes every relative
// reference.
bool Pattern::match(std::string_view input) const {
  auto u = parse(input);
  return u && match(*u);
}

bool Pattern::match(std::string_view input, std::string_view base) const {
  auto u = parse(input, base);
  return u && match(*u);
}

// Components left out count as empty here, not as wildcards: an input with only a hostname does
// not match a pattern whose protocol is "https". A value that cannot be canonicalized gives false.
bool Pattern::match(const Init& input) const {
  auto r = process_init(input, InitType::url);
  if (!r) return false;
  return match_components(*r->protocol, *r->username, *r->password, *r->hostname, *r->port, *r->pathname, *r->search,
                          *r->hash);
}

}  // namespace url
