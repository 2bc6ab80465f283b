// The browser-side hand-off address.
#pragma once

#include <string>
#include <string_view>

namespace shared_signin {

// `api_base` + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded next.
std::string session_url(std::string_view api_base, std::string_view ticket, std::string_view next);
// Keeps [A-Za-z0-9-._~]; every other byte becomes %XX (uppercase).
std::string encode_component(std::string_view text);
// Reduces any location to an absolute path on the service's own origin.
std::string sanitize_next(std::string_view location);

}  // namespace shared_signin
