#include "main/start.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/own_page.h"
#include "sys/sys.h"
#include "url/url.h"

namespace zelto::start {

Mode choose_mode(const std::vector<std::string>& args) {
  bool signout = false;
  for (const auto& a : args) {
    if (a == "--zelto-signin-state") return Mode::signin_state;
    if (a == "--zelto-signout") signout = true;
  }
  return signout ? Mode::signout : Mode::window;
}

std::string choose_start_address(const std::vector<std::string>& args, std::string_view panel_url) {
  std::string fallback(panel_url);
  if (args.size() < 2) return fallback;
  const std::string& arg = args[1];
  // Not valid UTF-8: not an address anyone typed; ignored.
  if (!sys::is_valid_utf8(arg)) return fallback;
  auto given = url::parse(arg);
  auto panel = url::parse(panel_url);
  if (!given || !panel) return fallback;
  if (!zelto::shell::on_panel_host(*given, *panel)) return fallback;
  return arg;
}

std::optional<desk::WindowUrl> window_url_for(std::string_view text) {
  if (text.size() >= 4 && text.substr(0, 4) == "http") {
    auto u = url::parse(text);
    if (!u) return std::nullopt;
    return desk::WindowUrl::external(u->href());
  }
  return desk::WindowUrl::app("index.html");
}

void set_env_flag_on_if_absent(const char* name) {
  if (std::getenv(name)) return;
  if (setenv(name, "1", 1) != 0) {
    std::fprintf(stderr, "cannot set %s: %s\n", name, sys::os_error_text(errno).c_str());
    std::abort();
  }
}

}  // namespace zelto::start
