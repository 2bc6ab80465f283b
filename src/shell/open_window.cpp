#include "shell/open_window.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>

#include "desk/on_main.h"
#include "page/page_script.h"
#include "page/prefix.h"
#include "shell/own_page.h"
#include "shell/window_ctl.h"
#include "sys/sys.h"
#include "url/url.h"

namespace zelto::shell {

namespace {

using nlohmann::json;

// Exec'ing this link starts the very file we run from, even if the path it
// was started under has been replaced or removed since.
constexpr char own_executable[] = "/proc/self/exe";

bool is_label_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string prefixed(AddressFor command, const char* text) {
  return command == AddressFor::open_window ? std::string("zelto_open_window: ") + text : std::string(text);
}

// Shows an existing window and gives it the focus; a failure of either is
// not the caller's concern.
void bring_forward(desk::Window& w) {
  w.show();
  w.present();
}

}  // namespace

sys::Result<std::string> check_panel_address(std::string_view address, AddressFor command, std::string_view panel_url) {
  const auto panel = url::parse(panel_url);
  if (!panel) {
    return sys::error(command == AddressFor::open_window ? "zelto_open_window: no panel address"
                                                         : "zelto_open_app_window: no panel address");
  }
  const auto target = url::parse(address);
  if (!target) return sys::error(prefixed(command, "bad address"));
  if (!on_panel_host(*target, *panel)) return sys::error(prefixed(command, "foreign host refused"));
  return target->href();
}

std::string further_window_label(const std::optional<std::string>& label) {
  if (!label || label->empty()) return default_further_label;
  std::string kept;
  for (unsigned char c : *label) {
    if (!is_label_char(c)) continue;
    kept.push_back(static_cast<char>(c));
    if (kept.size() == max_label_chars) break;
  }
  return kept.empty() ? std::string(default_further_label) : kept;
}

std::string default_window_title() { return "زلتو"; }

desk::Size further_window_size(std::optional<double> width, std::optional<double> height) {
  return to_window_size({clamp_to(width.value_or(1280), 480, 7680), clamp_to(height.value_or(800), 360, 4320)});
}

sys::Result<std::string> further_window_script(std::string_view panel_url) {
  const auto panel = url::parse(panel_url);
  if (!panel) return sys::error("zelto_open_window: no panel address");
  return page::prefix_lines(panel->href(), std::nullopt) + std::string(page_script());
}

desk::WindowSettings further_window_settings(std::string address, std::string label, std::string title, desk::Size size,
                                             std::string init_script) {
  desk::WindowSettings s;
  s.label = std::move(label);
  s.url = desk::WindowUrl::external(std::move(address));
  s.title = std::move(title);
  s.inner_size = size;
  s.visible = true;
  s.init_scripts = {std::move(init_script)};
  return s;
}

rt::Task<sys::Result<json>> open_window(desk::App& app, const std::string& url, std::optional<double> width,
                                        std::optional<double> height, std::optional<std::string> label,
                                        std::optional<std::string> title) {
  auto address = check_panel_address(url, AddressFor::open_window);
  if (!address) co_return sys::error(address.error());
  auto script = further_window_script();
  if (!script) co_return sys::error(script.error());
  std::string name = further_window_label(label);
  const desk::Size size = further_window_size(width, height);
  std::string shown_title = title ? std::move(*title) : default_window_title();

  // Finding and building happen in one main-thread turn, so two calls with
  // the same label cannot both build.
  auto built = desk::on_main<sys::Result<json>>(
      app,
      [&app, address = std::move(*address), name = std::move(name), size, shown_title = std::move(shown_title),
       script = std::move(*script)]() mutable -> sys::Result<json> {
        if (auto existing = app.window(name)) {
          bring_forward(*existing);
          return json(nullptr);
        }
        auto built = app.create_window(
            further_window_settings(std::move(address), name, std::move(shown_title), size, std::move(script)));
        if (!built) return sys::error(built.error());
        desk::Window& w = **built;
        w.present();
        w.with_webview([](WebKitWebView* view) { gtk_widget_grab_focus(GTK_WIDGET(view)); });
        return json(nullptr);
      });
  co_return co_await built;
}

std::vector<std::string> app_window_argv(const std::string& address) { return {own_executable, address}; }

sys::Result<json> open_app_window(const std::string& url) {
  auto address = check_panel_address(url, AddressFor::open_app_window);
  if (!address) return sys::error(address.error());
  // Our own executable must still be reachable before we try to start it.
  char buf[1];
  if (readlink(own_executable, buf, sizeof buf) < 0) return sys::last_os_error();
  sys::Command cmd(app_window_argv(*address), sys::inherit_all);
  cmd.search_path = false;
  auto pid = sys::spawn_detached(cmd);
  if (!pid) return sys::error(pid.error());
  return json(nullptr);
}

}  // namespace zelto::shell
