/*
 * Builds a GTK window around one WebKit web view and keeps a Window object in step with both.
 * build_window sets up the scripts, message handler, widgets and signals, then loads and shows;
 * from then on the callbacks record what GTK and WebKit report in the shared Window::Impl and fire
 * the listeners. Methods that touch the widgets do nothing, or give an empty or false answer, once
 * destroy_cb has cleared `open`. The signals carry a bare Impl pointer, so disconnect has to run
 * before the Impl is freed.
 */
#include <exception>

#include "desk/access.h"
#include "impl.h"
#include "main_loop.h"

namespace desk {

namespace {

Window::Impl* impl_of(gpointer data) { return static_cast<Window::Impl*>(data); }

gboolean message_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  // The caller is C code, which an exception must not unwind through, so a failure ends here as a
  // warning.
  try {
    handle_script_message(*impl_of(data), message, reply);
  } catch (const std::exception& e) {
    g_warning("invoke bridge: %s", e.what());
  } catch (...) {
    g_warning("invoke bridge failed");
  }
  return TRUE;
}

void load_changed_cb(WebKitWebView* wv, WebKitLoadEvent event, gpointer data) {
  // Earlier load events may name an address that is later redirected or never shown; at the commit
  // the old document is really replaced.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = impl_of(data);
  const char* uri = webkit_web_view_get_uri(wv);
  // WebKit's error page reports the address that failed; it is not that
  // page and must not be admitted as it.
  w->committed_url = w->error_page_next ? "about:blank" : (uri ? uri : "");
  w->committed_parsed = url::parse(w->committed_url);
  // The mark covers one commit. Left set, it would record the next real page as about:blank too.
  w->error_page_next = false;
  // A new document: its page API starts with no listeners.
  w->page_listeners.clear();
}

// The cases in which WebKit shows its error page after a failed load.
gboolean load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  // These three failures (a cancelled load, one stopped by a policy decision, one a plugin takes
  // over) bring no error page. Setting the mark for them would mislabel the next ordinary commit.
  bool no_page =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
  if (!no_page) impl_of(data)->error_page_next = true;
  // FALSE lets WebKit's own handling go on and show the error page, whose commit load_changed_cb
  // then records.
  return FALSE;
}

gboolean focus_in_cb(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = impl_of(data);
  w->fire(WindowEvent::focused);
  return FALSE;
}

gboolean focus_out_cb(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = impl_of(data);
  w->fire(WindowEvent::unfocused);
  return FALSE;
}

// Keeps the state the window system reports, not the one asked for: after set_fullscreen or
// minimize, the matching query changes when this event arrives.
gboolean state_cb(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
  auto* w = impl_of(data);
  w->fullscreen = ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  w->minimized = ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  return FALSE;
}

void size_allocate_cb(GtkWidget*, GdkRectangle* a, gpointer data) {
  auto* w = impl_of(data);
  Size s{a->width, a->height};
  // GTK may allocate the same size again on a new layout pass; 800x600 twice in a row fires one
  // resized event. The size is stored before firing, so a listener that causes another pass at
  // that size does not fire it again.
  if (s == w->last_size) return;
  w->last_size = s;
  w->fire(WindowEvent::resized);
}

void destroy_cb(GtkWidget*, gpointer data) {
  auto* w = impl_of(data);
  // Keep the window object alive until this handler is done with it.
  std::shared_ptr<Window> keep = w->self->shared_from_this();
  // Cleared before the listeners run, so that one calling title() or set_size() gets the
  // closed-window answer and does not reach into a widget being destroyed.
  w->open = false;
  w->fire(WindowEvent::destroyed);
  w->disconnect();
  // Comes last because the application may drop its reference to the window here.
  w->app->remove_window(w->self);
}

// Runs `source` in the top frame only, before the page's own scripts; the null lists mean no
// address is singled out or left out. The manager holds its own reference, so the local one is
// given back.
void add_script(WebKitUserContentManager* ucm, const std::string& source) {
  WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
}

}  // namespace

void Window::Impl::fire(WindowEvent e) {
  auto it = listeners.find(e);
  if (it == listeners.end()) return;
  // Copy: a listener may add listeners.
  auto fns = it->second;
  // Each call has its own try block, so one failing listener does not keep the rest from running,
  // and nothing is thrown into the GTK signal code that led here.
  for (auto& fn : fns) {
    try {
      fn();
    } catch (const std::exception& ex) {
      g_warning("window listener failed: %s", ex.what());
    } catch (...) {}
  }
}

// Runs from destroy_cb and again from the destructor. Ids are cleared once used, so the second run
// finds nothing to do and cannot remove a source or handler twice.
void Window::Impl::disconnect() {
  if (reload_timer) g_source_remove(reload_timer);
  reload_timer = 0;
  for (gulong id : window_signals)
    if (window) g_signal_handler_disconnect(window.get(), id);
  window_signals.clear();
  for (gulong id : webview_signals)
    if (webview) g_signal_handler_disconnect(webview.get(), id);
  webview_signals.clear();
  if (message_signal && content) {
    g_signal_handler_disconnect(content.get(), message_signal);
    webkit_user_content_manager_unregister_script_message_handler(content.get(), ipc_handler_name);
  }
  message_signal = 0;
}

// Gives an error for an empty or already used label before anything is created. Main thread only,
// as it works on GTK objects.
sys::Result<std::shared_ptr<Window>> build_window(App::Impl& app, WindowSettings s) {
  if (s.label.empty()) return sys::error("a window needs a label");
  for (auto& w : app.windows)
    if (w->label() == s.label) return sys::error("a window labelled " + s.label + " already exists");

  auto impl = std::make_unique<Window::Impl>();
  Window::Impl* m = impl.get();
  m->app = &app;
  m->label = s.label;
  // Lets url() answer before the first commit.
  if (s.load_url) m->requested_url = s.url.address();

  m->content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Scripts run in the order they are added, so the page API is in place when the init scripts
  // start.
  add_script(m->content.get(), page_api_script(app.invoke_key, m->label));
  for (const auto& src : s.init_scripts) add_script(m->content.get(), src);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(m->content.get(), ipc_handler_name,
                                                                              nullptr))
    return sys::error("the web view's message handler could not be registered");
  m->message_signal =
      g_signal_connect(m->content.get(), "script-message-with-reply-received::zelto_ipc", G_CALLBACK(message_cb), m);

  // Both properties can be set only at construction, hence the content manager is prepared first.
  GtkWidget* wv = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                                          "user-content-manager", m->content.get(), nullptr));
  if (!wv) return sys::error("the web view could not be created");
  // A new widget has a floating reference. Sinking it makes it an owned one, which adopt() takes
  // without adding another.
  m->webview = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(wv)));

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK holds the first reference to a toplevel itself, so this adds one; the pointer then stays
  // valid after GTK destroys the window.
  m->window = GRef<GtkWindow>::ref(GTK_WINDOW(win));
  gtk_window_set_title(m->window.get(), s.title.c_str());
  gtk_window_set_default_size(m->window.get(), s.inner_size.width, s.inner_size.height);
  gtk_window_set_decorated(m->window.get(), s.decorated);
  gtk_window_set_resizable(m->window.get(), s.resizable);
  // Set on the web view, not the window, so the minimum applies to the content, as in
  // set_min_size.
  if (s.min_size) gtk_widget_set_size_request(wv, s.min_size->width, s.min_size->height);
  gtk_container_add(GTK_CONTAINER(win), wv);
  gtk_application_add_window(app.gtk_app.get(), m->window.get());
  if (s.maximized) gtk_window_maximize(m->window.get());

  m->window_signals = {
      g_signal_connect(win, "destroy", G_CALLBACK(destroy_cb), m),
      g_signal_connect(win, "focus-in-event", G_CALLBACK(focus_in_cb), m),
      g_signal_connect(win, "focus-out-event", G_CALLBACK(focus_out_cb), m),
      g_signal_connect(win, "window-state-event", G_CALLBACK(state_cb), m),
  };
  m->webview_signals = {
      g_signal_connect(wv, "load-changed", G_CALLBACK(load_changed_cb), m),
      g_signal_connect(wv, "load-failed", G_CALLBACK(load_failed_cb), m),
      g_signal_connect(wv, "size-allocate", G_CALLBACK(size_allocate_cb), m),
  };
  guard_web_view(*m);
#if DESK_TEST_NETWORK
  watch_tls_errors(app, m->webview.get());
#endif

  auto window = std::make_shared<Window>(std::move(impl));
  // destroy_cb reaches the shared owner through `self`, so both must exist before the window can
  // be destroyed. Loading and showing therefore come after this.
  m->self = window.get();
  app.windows.push_back(window);
  if (s.load_url) load_own(*m, m->requested_url);
  if (s.visible) gtk_widget_show_all(win);
  return window;
}

Window::Window(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}

Window::~Window() {
  if (m) m->disconnect();
}

const std::string& Window::label() const { return m->label; }
bool Window::is_open() const { return m->open; }

std::string Window::title() const {
  if (!m->open) return {};
  const char* t = gtk_window_get_title(m->window.get());
  return t ? t : "";
}

void Window::set_title(const std::string& title) {
  if (m->open) gtk_window_set_title(m->window.get(), title.c_str());
}

// Once mapped, the web view's allocation is the size. Before that it has no meaningful allocation,
// so the size GTK holds for the window stands in.
Size Window::size() const {
  if (!m->open) return {};
  GtkWidget* wv = GTK_WIDGET(m->webview.get());
  if (gtk_widget_get_mapped(wv)) return {gtk_widget_get_allocated_width(wv), gtk_widget_get_allocated_height(wv)};
  Size s;
  gtk_window_get_size(m->window.get(), &s.width, &s.height);
  return s;
}

void Window::set_size(Size size) {
  if (m->open) gtk_window_resize(m->window.get(), size.width, size.height);
}

void Window::set_min_size(std::optional<Size> size) {
  if (!m->open) return;
  // -1 is GTK's value for no request, so an empty `size` lifts the minimum.
  gtk_widget_set_size_request(GTK_WIDGET(m->webview.get()), size ? size->width : -1, size ? size->height : -1);
}

void Window::maximize() {
  if (m->open) gtk_window_maximize(m->window.get());
}
void Window::unmaximize() {
  if (m->open) gtk_window_unmaximize(m->window.get());
}
bool Window::is_maximized() const { return m->open && gtk_window_is_maximized(m->window.get()); }
void Window::minimize() {
  if (m->open) gtk_window_iconify(m->window.get());
}
bool Window::is_minimized() const { return m->open && m->minimized; }

void Window::set_fullscreen(Fullscreen mode) {
  if (!m->open) return;
  if (mode == Fullscreen::on) gtk_window_fullscreen(m->window.get());
  else gtk_window_unfullscreen(m->window.get());
}
bool Window::is_fullscreen() const { return m->open && m->fullscreen; }

void Window::set_decorations(Decorations mode) {
  if (m->open) gtk_window_set_decorated(m->window.get(), mode == Decorations::on);
}
bool Window::is_decorated() const { return m->open && gtk_window_get_decorated(m->window.get()); }

bool Window::is_visible() const { return m->open && gtk_widget_get_visible(GTK_WIDGET(m->window.get())); }
void Window::show() {
  if (m->open) gtk_widget_show_all(GTK_WIDGET(m->window.get()));
}
void Window::hide() {
  if (m->open) gtk_widget_hide(GTK_WIDGET(m->window.get()));
}
bool Window::is_focused() const { return m->open && gtk_window_is_active(m->window.get()); }
void Window::present() {
  if (m->open) gtk_window_present(m->window.get());
}
// Asks as the title bar's close button would. `open` stays true until the destroy signal arrives.
void Window::close() {
  if (m->open) gtk_window_close(m->window.get());
}

// After navigate() this still gives the old page until the new one commits; a redirect from A to B
// then gives B, and a failed load that shows the error page gives about:blank.
std::string Window::url() const { return m->committed_url.empty() ? m->requested_url : m->committed_url; }

void Window::navigate(const std::string& address) {
  if (!m->open) return;
  m->requested_url = address;
  load_own(*m, address);
}

void Window::start_web_process() {
  // Loading HTML directly makes WebKit start its process with no request to a server. Without a
  // base address the document counts as about:blank.
  if (m->open) webkit_web_view_load_html(m->webview.get(), "", nullptr);
}

void Window::with_webview(std::function<void(WebKitWebView*)> fn) {
  // The weak reference keeps a queued call from prolonging the window's life. Whether it is still
  // open is checked when the call runs; if not, `fn` is dropped silently.
  std::weak_ptr<Window> weak = weak_from_this();
  invoke_on_main([weak, fn = std::move(fn)] {
    auto w = weak.lock();
    if (w && w->m->open) fn(w->m->webview.get());
  });
}

void Window::add_listener(WindowEvent event, std::function<void()> fn) { m->listeners[event].push_back(std::move(fn)); }

}  // namespace desk
