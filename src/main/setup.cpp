#include "main/setup.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "catalogue/catalogue.h"
#include "main/start.h"
#include "page/page_script.h"
#include "page/prefix.h"
#include "shell/locale.h"
#include "shell/permission.h"
#include "signin/signin.h"
#include "update/update.h"

namespace zelto {

namespace {

using catalogue::CatalogueSlot;
using update::UpdateSlot;

void enable_media_capture(WebKitWebView* view) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  if (!s) return;
  webkit_settings_set_enable_webrtc(s, TRUE);
  webkit_settings_set_enable_media_stream(s, TRUE);
}

// The web-view permission policy, connected only for a start address that
// begins with the bytes "http".
void install_permission_policy(desk::Window& main, const std::string& start_address) {
  if (start_address.size() < 4 || start_address.compare(0, 4, "http") != 0) return;
  auto host = zelto::shell::permission_host(start_address);
  main.with_webview([host](WebKitWebView* view) { zelto::shell::connect_permission_handler(view, host); });
}

}  // namespace

std::string main_window_script(const std::string& start_address, const std::string& boot_language) {
  return page::prefix_lines(start_address, std::string_view(boot_language)) + std::string(zelto::page_script());
}

sys::Result<void> setup_shell(desk::App& app, const SetupCapture& capture, StartHandoff& handoff) {
  app.manage<UpdateSlot>();
  app.manage<CatalogueSlot>();

  // The window and its web view are made while the hand-off runs; it stays
  // hidden and loads no address until the hand-off has decided the first.
  std::string lang = shell::boot_language();
  desk::WindowSettings s;
  s.label = "main";
  s.title = capture.title;
  s.inner_size = {1280, 800};
  s.min_size = desk::Size{480, 360};
  s.maximized = true;
  s.visible = false;
  s.load_url = false;
  s.init_scripts = {main_window_script(capture.start_address, lang)};
  auto main = app.create_window(std::move(s));
  if (main) {
    (*main)->with_webview(enable_media_capture);
    install_permission_policy(**main, capture.start_address);
    // Still deciding: the web process starts meanwhile on an empty document.
    if (!handoff.answered()) (*main)->start_web_process();
  }

  // Also when the window failed: a hand-off under way is not cut off.
  std::optional<std::string> address = handoff.take();
  if (!main) return sys::error(main.error());
  auto url = start::window_url_for(address ? *address : capture.start_address);
  if (!url) {
    std::fputs("invalid start address\n", stderr);
    std::abort();
  }
  (*main)->navigate(url->address());
  (*main)->show();
  // The sign-out watch (focus check and watcher thread), when shared
  // sign-in is on.
  signin::install_signout_watch(app, **main, capture.start_address);
  return {};
}

}  // namespace zelto
