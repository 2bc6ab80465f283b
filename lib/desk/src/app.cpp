/*
 * Builds the GTK application with one WebKit context for its windows and carries it from start to
 * exit. The builder's parts move into one Impl, which the App owns and which signal handlers and
 * posted main-thread tasks reach by raw pointer. run() blocks in the GTK main loop, whose activate
 * signal runs the setup hook once; after the loop it runs the exit hooks. Events travel as JSON
 * text and become a script call in open windows whose page listens for them.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "desk/access.h"
#include "impl.h"
#include "main_loop.h"
#include "rt/rt.h"
#include "website_data.h"

namespace desk {

namespace {

void activate_cb(GApplication*, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  // The flag is set before the hook runs, so a second activation, even one arriving during the
  // hook, does nothing.
  if (app->setup_done) return;
  app->setup_done = true;
  if (!app->setup) return;
  sys::Result<void> r = sys::error("setup failed");
  try {
    r = app->setup(*app->self);
  } catch (const std::exception& e) {
    r = sys::error(e.what());
  }
  if (!r) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", r.error().c_str());
    std::fflush(stderr);
    std::abort();
  }
}

void set_default_icon(const AppContext& c) {
  if (!c.icon_rgba || c.icon_width <= 0 || c.icon_height <= 0) return;
  // Four bytes per pixel: a 32 by 32 icon needs 4096 bytes in rows of 128. The cast comes first so
  // that the product is computed in size_t rather than int.
  size_t len = static_cast<size_t>(c.icon_width) * c.icon_height * 4;
  // The pixels are wrapped, not copied: icon_rgba must stay valid and unchanged for as long as GTK
  // holds the icon.
  GBytesPtr bytes(g_bytes_new_static(c.icon_rgba, len));
  GRef<GdkPixbuf> pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, c.icon_width, c.icon_height, c.icon_width * 4));
  gtk_window_set_default_icon(pixbuf.get());
}

}  // namespace

WebsiteData website_data(const std::string& data_home, const std::string& cache_home, const std::string& identifier) {
  // Only composes paths and creates nothing. With data home "/data" and identifier "org.demo", the
  // cookie file is "/data/org.demo/cookies.sqlite".
  WebsiteData d;
  d.data = GChars(g_build_filename(data_home.c_str(), identifier.c_str(), nullptr)).get();
  d.cache = GChars(g_build_filename(cache_home.c_str(), identifier.c_str(), nullptr)).get();
  d.cookies = GChars(g_build_filename(d.data.c_str(), "cookies.sqlite", nullptr)).get();
  return d;
}

App::Builder::Builder(AppContext context) : m_context(std::move(context)) {}

App::Builder& App::Builder::set_invoke_handler(InvokeHandler handler) {
  m_handler = std::move(handler);
  return *this;
}

App::Builder& App::Builder::set_setup(Setup setup) {
  m_setup = std::move(setup);
  return *this;
}

sys::Result<std::unique_ptr<App>> App::Builder::build() {
  if (!m_context.access) return sys::error("the application needs an access table");
  mark_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) return sys::error("cannot open the display");

  auto impl = std::make_unique<App::Impl>();
  App::Impl& m = *impl;
  // From here the builder's parts are gone, so one builder serves one build; the two failures
  // above leave them in place.
  m.context = std::move(m_context);
  m.handler = std::move(m_handler);
  m.setup = std::move(m_setup);
  m.framework = default_framework_commands();

  // No application id: every start is an independent process.
  m.gtk_app = GRef<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
  if (!m.gtk_app) return sys::error("the toolkit application could not be created");

  // One network session for every window, its data named by the identifier.
  WebsiteData places = website_data(g_get_user_data_dir(), g_get_user_cache_dir(), m.context.info.identifier);
  m.data_manager = GRef<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", places.data.c_str(), "base-cache-directory",
                   places.cache.c_str(), nullptr)));
  // Cookies live in memory unless given a file. Copies of one build share
  // it, hence the database: each change is one locked row write, whereas the
  // text format rewrites the whole file to remove a cookie, which could drop
  // lines another copy has just added.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(m.data_manager.get()),
                                               places.cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  m.web_context = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(m.data_manager.get()));
  register_local_scheme(m);
  guard_web_context(m);
#if DESK_TEST_NETWORK
  apply_test_network(m);
#endif

  // Made once per application and before a window can exist; handle_script_message refuses
  // messages that carry a different key.
  m.invoke_key = make_invoke_key();
  set_default_icon(m.context);

  auto app = std::make_unique<App>(std::move(impl));
  // The back pointer is set before the signal is connected because activate_cb dereferences it.
  // The App lives on the heap, so its address holds when the returned pointer is moved.
  app->m->self = app.get();
  g_signal_connect(app->m->gtk_app.get(), "activate", G_CALLBACK(activate_cb), app->m.get());
  return app;
}

App::App(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}

App::~App() {
  if (!m) return;
  // Disconnected first, since the handler's data is the Impl that is about to be freed.
  if (m->gtk_app) g_signal_handlers_disconnect_by_data(m->gtk_app.get(), m.get());
  // Windows still open would outlive the application that their callbacks
  // point to.
  for (auto& w : std::vector(m->windows))
    if (w->is_open()) gtk_widget_destroy(GTK_WIDGET(w->impl().window.get()));
}

void App::missing_state(const char* type) {
  std::fprintf(stderr, "no managed state of type %s\n", type);
  std::abort();
}

int App::run() {
  int status = g_application_run(G_APPLICATION(m->gtk_app.get()), 0, nullptr);
  m->end_hops();
  m->run_exit_hooks();
  // After request_exit(3) this returns 3; when the loop ends by itself, it returns the status from
  // GTK.
  return m->exiting ? m->exit_code.load() : status;
}

void App::Impl::run_exit_hooks() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(exit_mutex);
    // Taking the whole list under the lock and calling the hooks outside it lets a hook call
    // add_exit_hook without deadlock. It also means run() does not repeat hooks that request_exit
    // has already run.
    hooks.swap(exit_hooks);
  }
  for (auto& h : hooks) {
    try {
      // An exception from one hook is dropped so that the remaining hooks still run.
      h();
    } catch (...) {}
  }
}

void App::request_exit(int code) {
  Impl* impl = m.get();
  rt::post_to_main([impl, code] {
    // The first request to reach the main thread wins: with 2 and then 5 posted, the exit code is
    // 2 and the hooks are not started again.
    if (impl->exiting.exchange(true)) return;
    impl->exit_code = code;
    impl->run_exit_hooks();
    g_application_quit(G_APPLICATION(impl->gtk_app.get()));
  });
}

void App::add_exit_hook(std::function<void()> fn) {
  std::lock_guard lock(m->exit_mutex);
  m->exit_hooks.push_back(std::move(fn));
}

sys::Result<std::shared_ptr<Window>> App::create_window(WindowSettings settings) {
  return build_window(*m, std::move(settings));
}

// Returns null when no window has the label. The list is read without a lock, which is why emit_to
// calls this from its main-thread task.
std::shared_ptr<Window> App::window(std::string_view label) const {
  for (auto& w : m->windows)
    if (w->label() == label) return w;
  return nullptr;
}

// The caller gets a snapshot whose shared pointers keep the windows alive after they leave the
// list.
std::vector<std::shared_ptr<Window>> App::windows() const { return m->windows; }

void App::Impl::remove_window(Window* w) {
  auto it = std::find_if(windows.begin(), windows.end(), [w](auto& p) { return p.get() == w; });
  // This may drop the last reference, so `w` must not be used afterwards unless the caller holds
  // its own.
  if (it != windows.end()) windows.erase(it);
}

// The event name is escaped here, but payload_json is pasted in as it stands and must already be
// valid JSON. Event "tick" with payload {"n":1} ends in dispatch_event("tick",{"n":1});
void App::Impl::deliver_event(Window& w, const std::string& event, const std::string& payload_json) {
  auto& listeners = w.impl().page_listeners;
  if (!w.is_open() || listeners.find(event) == listeners.end()) return;
  std::string script =
      "window.__ZELTO_SHELL_INTERNAL__.dispatch_event(" + nlohmann::json(event).dump() + "," + payload_json + ");";
  webkit_web_view_evaluate_javascript(w.impl().webview.get(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void App::Impl::emit_all_text(const std::string& event, std::string text) {
  Impl* impl = this;
  invoke_on_main([impl, event, text = std::move(text)] {
    // Iterates over a copy, so a change to the window list during delivery cannot invalidate the
    // loop.
    for (auto& w : std::vector(impl->windows)) impl->deliver_event(*w, event, text);
  });
}

void App::emit_all(const std::string& event, const nlohmann::json& payload) {
  // Invalid UTF-8 in a string is replaced rather than making dump() throw.
  m->emit_all_text(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Keeps the keys in insertion order: {"b":1,"a":2} stays as it is, whereas emit_all sends
// {"a":2,"b":1}.
void App::emit_all_ordered(const std::string& event, const nlohmann::ordered_json& payload) {
  m->emit_all_text(event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void App::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  Impl* impl = m.get();
  invoke_on_main([impl, label, event, text = std::move(text)] {
    // The label is looked up when the task runs, so a window removed in the meantime is skipped
    // without an error.
    if (auto w = impl->self->window(label)) impl->deliver_event(*w, event, text);
  });
}

void App::run_on_main(std::function<void()> fn) { invoke_on_main(std::move(fn)); }

const AppInfo& App::info() const { return m->context.info; }
const AccessTable& App::access() const { return *m->context.access; }

}  // namespace desk
