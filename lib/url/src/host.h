// The standard's host parsing, for the URL parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url::detail {

// The host parser: returns the serialized host (domain, "a.b.c.d", "[v6]",
// opaque host or ""), or nullopt on failure.
std::optional<std::string> host_parse(std::string_view input, bool is_opaque);

// UTS #46 ToASCII with the options the URL Standard fixes, for a domain that
// holds a non-ASCII code point. `domain` is well-formed UTF-8.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace url::detail
