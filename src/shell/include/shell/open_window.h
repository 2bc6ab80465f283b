// zelto_open_window opens (or brings forward) a further window of this shell
// on an https address of the panel host; zelto_open_app_window starts a
// second copy of the shell's own executable on such an address.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desk/desk.h"
#include "rt/rt.h"
#include "sys/result.h"
#include "zelto/settings.h"

namespace zelto::shell {

// Which command tests an address: their error texts differ.
enum class AddressFor { open_window, open_app_window };

// The address test of both commands: `address` must parse and be https on
// the host of `panel_url` (scheme and host as the URL parser writes them;
// port, user information, path, query and fragment are not tested). Answers
// the address as the parser writes it back, or the command's error text.
sys::Result<std::string> check_panel_address(std::string_view address, AddressFor command,
                                             std::string_view panel_url = zelto::settings::panel_url);

inline constexpr char default_further_label[] = "zelto-game";
inline constexpr size_t max_label_chars = 48;

// Keeps the ASCII letters, digits, "-" and "_" of `label`, at most 48 of
// them; "zelto-game" when none is given or nothing is kept.
std::string further_window_label(const std::optional<std::string>& label);

// "زلتو", the title of a further window that was given none.
std::string default_window_title();

// Inner size of a new further window: width 1280 when not given, kept to
// 480..7680; height 800 when not given, kept to 360..4320; whole pixels.
desk::Size further_window_size(std::optional<double> width, std::optional<double> height);

// The one initialization script of a further window: the panel address line
// (the address as the parser writes it back) and the page script; no boot
// language line. Error: `panel_url` does not parse.
sys::Result<std::string> further_window_script(std::string_view panel_url = zelto::settings::panel_url);

// The settings a new further window is built with.
desk::WindowSettings further_window_settings(std::string address, std::string label, std::string title, desk::Size size,
                                             std::string init_script);

// The command bodies. open_window is a task that hands the window work to
// the main thread and goes on when it is done; open_app_window runs anywhere
// and does not wait for the program it starts.
rt::Task<sys::Result<nlohmann::json>> open_window(desk::App& app, const std::string& url, std::optional<double> width,
                                                  std::optional<double> height, std::optional<std::string> label,
                                                  std::optional<std::string> title);
sys::Result<nlohmann::json> open_app_window(const std::string& url);

// The command line of the second shell: our own executable (never looked up
// on the search path) and the address as its one argument.
std::vector<std::string> app_window_argv(const std::string& address);

}  // namespace zelto::shell
