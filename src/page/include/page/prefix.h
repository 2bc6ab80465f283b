// The assignment lines that start every window's initialization script, and
// the quoting that makes a text a JavaScript string literal. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto::page {

// `text` as a double-quoted JavaScript string literal. Quotes, backslashes,
// NUL, tab, line feed and carriage return get short escapes; controls,
// format and private-use characters, unassigned code points, separators
// other than the space, and Grapheme_Extend characters are written
// "\u{hex}"; everything else stays as it is, in UTF-8. Invalid UTF-8 is read
// as U+FFFD.
std::string js_quote(std::string_view text);

// "window.__ZL_PANEL_URL=" + js_quote(address) + ";\n", and, when a boot
// language is given (the main window), "window.__ZL_BOOT_LANG=" +
// js_quote(lang) + ";\n".
std::string prefix_lines(std::string_view address, std::optional<std::string_view> boot_language);

}  // namespace zelto::page
