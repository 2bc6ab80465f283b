#include "url/url.h"
namespace url {
std::optional<Pattern> Pattern::compile(std::string_view) { return std::nullopt; }
bool Pattern::match(const Url&) const { return false; }
bool Pattern::match(std::string_view) const { return false; }
}  // namespace url
