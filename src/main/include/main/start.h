// The start-up decisions of the shell, as pure functions over the command
// line and the environment. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk/desk.h"

namespace zelto::start {

enum class Mode { window, signin_state, signout };

// "--zelto-signin-state" anywhere (the program's name included) wins over
// "--zelto-signout"; arguments are compared as bytes over their whole length.
Mode choose_mode(const std::vector<std::string>& args);

// The first argument after the program's name, as typed, when it is valid
// UTF-8 and parses as an https address whose host is the host of
// `panel_url`; else `panel_url`.
std::string choose_start_address(const std::vector<std::string>& args, std::string_view panel_url);

// The main window's first address for `text` (the hand-off address or the
// start address): an external address when `text` begins with the bytes
// "http", else the application's own page "index.html". nullopt: `text`
// begins with "http" but does not parse.
std::optional<desk::WindowUrl> window_url_for(std::string_view text);

// Sets `name` to "1" unless it exists; a present value, even an empty one,
// stays. Aborts with a message naming the variable when it cannot be set.
void set_env_flag_on_if_absent(const char* name);

}  // namespace zelto::start
