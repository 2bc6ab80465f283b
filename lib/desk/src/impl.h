// Private state of the application and its windows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desk/desk.h"
#include "glib_handles.h"
#include "plugins.h"
#include "url/url.h"

namespace desk {

// Closures for the main thread whose senders wait for them (on_main.h).
struct HopQueue {
  std::mutex mu;
  bool ended = false;  // the loop has ended: nothing more runs
  std::set<std::shared_ptr<std::function<void()>>> pending;
};

struct App::Impl {
  App* self = nullptr;
  AppContext context;
  InvokeHandler handler;
  Setup setup;
  FrameworkCommands framework;

  GRef<GtkApplication> gtk_app;
  GRef<WebKitWebsiteDataManager> data_manager;
  GRef<WebKitWebContext> web_context;
  std::string invoke_key;  // hex; known to the top frames' page API only

  // Open windows in creation order.
  std::vector<std::shared_ptr<Window>> windows;
  bool setup_done = false;

  std::mutex exit_mutex;
  std::vector<std::function<void()>> exit_hooks;
  std::atomic<int> exit_code{0};
  std::atomic<bool> exiting{false};
  std::shared_ptr<HopQueue> hops = std::make_shared<HopQueue>();

#if DESK_TEST_NETWORK
  GRef<GTlsCertificate> test_ca;
#endif

  void remove_window(Window* w);
  void deliver_event(Window& w, const std::string& event, const std::string& payload_json);
  // Any thread: delivers a serialized payload to every window's listeners.
  void emit_all_text(const std::string& event, std::string payload_json);
  // Runs each exit hook once, on the main thread.
  void run_exit_hooks();
  // After the loop: drops the closures still waiting (on_main.cpp).
  void end_hops();
};

struct Window::Impl {
  App::Impl* app = nullptr;
  Window* self = nullptr;
  std::string label;
  GRef<GtkWindow> window;
  GRef<WebKitWebView> webview;
  GRef<WebKitUserContentManager> content;
  std::vector<gulong> window_signals;
  std::vector<gulong> webview_signals;
  gulong message_signal = 0;

  std::string requested_url;
  std::string committed_url;
  std::optional<url::Url> committed_parsed;  // committed_url parsed once per commit
  bool error_page_next = false;              // the next commit is WebKit's error page
  bool own_local_load = false;               // the shell itself is loading a local page
  // Reloads after the web process ended (content_guard.cpp).
  guint reload_timer = 0;
  size_t crashes_in_a_row = 0;
  gint64 last_reload_us = 0;
  bool open = true;
  bool minimized = false;
  bool fullscreen = false;
  Size last_size;

  std::map<WindowEvent, std::vector<std::function<void()>>> listeners;
  // Event listeners of the current document: event name -> handler ids.
  std::map<std::string, std::set<uint64_t>, std::less<>> page_listeners;

  void fire(WindowEvent e);
  void disconnect();
};

// Builds the window's GTK and WebKit objects (window.cpp).
sys::Result<std::shared_ptr<Window>> build_window(App::Impl& app, WindowSettings settings);

// The invoke bridge's entry for one script message (bridge.cpp).
void handle_script_message(Window::Impl& w, JSCValue* message, WebKitScriptMessageReply* reply);

// A random key of 32 bytes, hex.
std::string make_invoke_key();
// The page API script of the window `label`, with `key` in it (page_api.cpp).
std::string page_api_script(const std::string& key, const std::string& label);

// The local scheme (scheme.cpp).
void register_local_scheme(App::Impl& app);

// What web content may not do beside the bridge (content_guard.cpp): the
// engine's downloads, the page cache, local pages for remote ones, printing;
// and the reload after a web process ended.
void guard_web_context(App::Impl& app);
void guard_web_view(Window::Impl& w);
// Loads `address` as the shell's own navigation (a local page included).
void load_own(Window::Impl& w, const std::string& address);
// True when the view shows, or is loading, a local page.
bool view_shows_local_page(WebKitWebView* view);

#if DESK_TEST_NETWORK
// Proxy and extra CA for the test build (test_network.cpp).
void apply_test_network(App::Impl& app);
void watch_tls_errors(App::Impl& app, WebKitWebView* webview);
#endif

}  // namespace desk
