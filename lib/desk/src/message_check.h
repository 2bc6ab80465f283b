// Checks of a page message's text before it is parsed.
#pragma once

#include <cstddef>
#include <string_view>

namespace desk {

// Messages nested deeper than this are refused unread.
inline constexpr size_t max_message_nesting = 256;

// True when no array or object in the JSON text `text` is nested deeper
// than `limit` (brackets inside strings do not count). Any thread.
bool nesting_within(std::string_view text, size_t limit);

}  // namespace desk
