// URL Pattern internals shared by its source files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace url::pattern_detail {

bool is_special_scheme(std::string_view s);
std::string default_port_of(std::string_view scheme);

// The encoding callbacks: a component's literal text made canonical.
using Canonicalizer = std::optional<std::string> (*)(std::string_view);
std::optional<std::string> canonicalize_protocol(std::string_view value);
std::optional<std::string> canonicalize_userinfo(std::string_view value);
std::optional<std::string> canonicalize_hostname(std::string_view value);
std::optional<std::string> canonicalize_opaque_hostname(std::string_view value);
std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value);
std::optional<std::string> canonicalize_port(std::string_view value);
std::optional<std::string> canonicalize_pathname(std::string_view value);
std::optional<std::string> canonicalize_opaque_pathname(std::string_view value);
std::optional<std::string> canonicalize_search(std::string_view value);
std::optional<std::string> canonicalize_hash(std::string_view value);
// With the URL's scheme known, as a URL's own components are read.
std::optional<std::string> hostname_canonical(std::string_view value, bool special);
std::optional<std::string> port_canonical(std::string_view value, std::string_view protocol);

std::string escape_pattern_string(std::string_view s);

struct Compiled {
  std::vector<Pattern::Segment> segments;
  std::string pattern_string;
};

// compile a component: nullopt when the pattern does not compile here.
std::optional<Compiled> compile_component(std::string_view input, Canonicalizer encode, char prefix_code_point = 0);
bool glob_match(const std::vector<Pattern::Segment>& segs, std::string_view s);
bool matches_special_scheme(const std::vector<Pattern::Segment>& protocol);

// parse a constructor string: the components it names, or nullopt.
std::optional<Pattern::Init> parse_constructor_string(std::string_view input);

}  // namespace url::pattern_detail
