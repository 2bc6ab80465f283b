// Reading a page message's JSON text: checked before anything is built from
// it, and fast for the one long string that a file chunk carries.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace desk {

// Messages nested deeper than this are refused unread.
inline constexpr size_t max_message_nesting = 256;

// Larger messages are refused unread, so that no page can make the main
// thread parse without bound (bytes of UTF-8 text, or UTF-16 units of a
// string message).
inline constexpr size_t max_message_bytes = size_t{64} << 20;

// True when no array or object in the JSON text `text` is nested deeper
// than `limit` (brackets inside strings do not count). Any thread.
bool nesting_within(std::string_view text, size_t limit);

enum class MessageRead { ok, too_deep, refused, malformed };

// Parses the JSON text `text` into `out`. Refuses `too_deep` (building
// nothing) when an array or object is nested deeper than `limit`;
// `refused` when `admit`, asked after the depth check and before the parse,
// returns false; and `malformed` when the text is not one valid JSON value. Strings of plain
// printable ASCII without escapes (base64, for one) are copied out of the
// text in one piece instead of going through the JSON reader character by
// character. Any thread.
MessageRead read_message(std::string_view text, size_t limit, nlohmann::json& out,
                         bool (*admit)(std::string_view text, const void* data) = nullptr, const void* data = nullptr);

}  // namespace desk
