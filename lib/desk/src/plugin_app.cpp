// The app plugin: what the application is, and application events (a window
// asked to close, the application about to exit) for pages that register.
#include <map>
#include <set>

#include "document_hooks.h"
#include "impl.h"
#include "plugin_args.h"
#include "sys/sys.h"

namespace desk {

using nlohmann::json;

namespace {

// This framework's own version, as pages see it.
constexpr char k_framework_version[] = "0.1.0";

constexpr char k_close_requested[] = "window-close-requested";
constexpr char k_exit_requested[] = "exit-requested";

// The name under which an application event reaches a page's listeners.
std::string delivered_name(const std::string& event) { return "zelto://" + event; }

// Which windows' documents registered for which application event, with the
// page's handler ids. Main thread only.
struct AppListeners {
  struct Inner {
    // The window pointer is only a lookup key and is never dereferenced, so an entry does not keep
    // its window alive.
    std::map<const Window*, std::map<std::string, std::set<uint64_t>>> by_window;
    bool hooks_installed = false;
  };
  // The hooks hold this weakly, so one that fires after the state has gone does nothing.
  std::shared_ptr<Inner> inner = std::make_shared<Inner>();
};

// Emits once per window that has at least one id for the event, however many ids it holds; the ids
// themselves are not sent. A set emptied by remove_listener counts as no registration.
void deliver(App& app, const std::weak_ptr<AppListeners::Inner>& weak, const std::string& event, const json& payload) {
  auto inner = weak.lock();
  if (!inner) return;
  for (auto& w : app.windows()) {
    auto it = inner->by_window.find(w.get());
    if (it == inner->by_window.end()) continue;
    auto e = it->second.find(event);
    if (e != it->second.end() && !e->second.empty()) app.emit_to(w->label(), delivered_name(event), payload);
  }
}

// Each signal connection owns one of these on the heap, freed by free_close_hook_cb when GLib
// drops the connection's closure.
struct CloseHook {
  App* app;
  std::weak_ptr<AppListeners::Inner> inner;
};

gboolean delete_event_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* h = static_cast<CloseHook*>(data);
  // An exception must not unwind through GTK's C frames, so a failed delivery is dropped and the
  // close proceeds.
  try {
    for (auto& w : h->app->windows()) {
      if (GTK_WIDGET(w->impl().window.get()) != widget) continue;
      // Every registered window hears of the close, not just the closing one; the label tells them
      // which it is.
      deliver(*h->app, h->inner, k_close_requested, json{{"label", w->label()}});
    }
  } catch (...) {}
  // Closing goes on: nothing here holds a window open.
  return FALSE;
}

void free_close_hook_cb(gpointer data, GClosure*) { delete static_cast<CloseHook*>(data); }

// The mark on the GtkWindow keeps it to one connection even if the window is added to the
// application again; a second would deliver each close twice.
void hook_window(GtkWindow* win, App& app, const std::weak_ptr<AppListeners::Inner>& inner) {
  if (g_object_get_data(G_OBJECT(win), "desk-close-hook")) return;
  g_object_set_data(G_OBJECT(win), "desk-close-hook", GINT_TO_POINTER(1));
  g_signal_connect_data(win, "delete-event", G_CALLBACK(delete_event_cb), new CloseHook{&app, inner},
                        free_close_hook_cb, GConnectFlags(0));
}

void window_added_cb(GtkApplication*, GtkWindow* win, gpointer data) {
  auto* h = static_cast<CloseHook*>(data);
  hook_window(win, *h->app, h->inner);
}

// Runs its body once per listener state, at the first registration. Windows already open are
// hooked from the list, and later ones through "window-added"; both are needed to cover all
// windows.
void install_hooks(App& app, AppListeners& l) {
  if (l.inner->hooks_installed) return;
  l.inner->hooks_installed = true;
  std::weak_ptr<AppListeners::Inner> weak = l.inner;
  GtkApplication* gtk_app = app.impl().gtk_app.get();
  for (GList* it = gtk_application_get_windows(gtk_app); it; it = it->next)
    hook_window(GTK_WINDOW(it->data), app, weak);
  g_signal_connect_data(gtk_app, "window-added", G_CALLBACK(window_added_cb), new CloseHook{&app, weak},
                        free_close_hook_cb, GConnectFlags(0));
  App* a = &app;
  app.add_exit_hook([a, weak] {
    App::Impl& m = a->impl();
    // The stored code counts only once exiting is set: with exit_code 3 the payload is {"code":3}
    // when exiting and {"code":0} otherwise.
    deliver(*a, weak, k_exit_requested, json{{"code", m.exiting ? m.exit_code.load() : 0}});
  });
}

// Lets through only the two known names, so a page cannot fill the map with arbitrary event keys.
sys::Result<std::string> app_event(const PluginArgs& a) {
  auto e = a.string("event");
  if (!e) return e;
  if (*e != k_close_requested && *e != k_exit_requested)
    return sys::error(
        a.error("event", std::string("expected \"") + k_close_requested + "\" or \"" + k_exit_requested + "\""));
  return e;
}

// The event and handler id that listen and unlisten both name.
struct ListenerArgs {
  std::string event;
  uint64_t id;
};

sys::Result<ListenerArgs> listener_args(Invoke& inv) {
  PluginArgs a(inv);
  auto event = app_event(a);
  if (!event) return sys::error(event.error());
  auto id = a.unsigned_int("handler");
  if (!id) return sys::error(id.error());
  return ListenerArgs{std::move(*event), *id};
}

// Arguments and window are checked before any hook is installed, so a refused call changes
// nothing. Answers with the handler id it was given.
sys::Result<json> register_listener(App& app, Invoke& inv) {
  auto args = listener_args(inv);
  if (!args) return sys::error(args.error());
  auto w = inv.window.lock();
  if (!w) return sys::error("the window is gone");
  auto& l = app.manage<AppListeners>();
  install_hooks(app, l);
  std::weak_ptr<AppListeners::Inner> weak = l.inner;
  const Window* key = w.get();
  // Drops all of the window's registrations at once, so ids from an ended document are not kept
  // for the next one.
  on_document_end(*w, "desk-app-listeners", [weak, key] {
    if (auto inner = weak.lock()) inner->by_window.erase(key);
  });
  // A set, so registering the same id twice keeps one entry and a single removal clears it.
  l.inner->by_window[key][args->event].insert(args->id);
  return json(args->id);
}

// Succeeds with null even when the window, the state or the id is not there, so repeating a
// removal is harmless.
sys::Result<json> remove_listener(App& app, Invoke& inv) {
  auto args = listener_args(inv);
  if (!args) return sys::error(args.error());
  auto w = inv.window.lock();
  auto* l = app.try_state<AppListeners>();
  if (w && l) {
    auto it = l->inner->by_window.find(w.get());
    if (it != l->inner->by_window.end()) it->second[args->event].erase(args->id);
  }
  return json(nullptr);
}

}  // namespace

void register_app_commands(FrameworkCommands& t) {
  t.add("app", "name", [](App& app, Invoke&) -> sys::Result<json> { return json(app.info().name); });
  t.add("app", "version", [](App& app, Invoke&) -> sys::Result<json> { return json(app.info().version); });
  t.add("app", "identifier", [](App& app, Invoke&) -> sys::Result<json> { return json(app.info().identifier); });
  t.add("app", "framework_version", [](App&, Invoke&) -> sys::Result<json> { return json(k_framework_version); });
  t.add("app", "supports_multiple_windows", [](App&, Invoke&) -> sys::Result<json> { return json(true); });
  // An AppImage's runtime names the image in APPIMAGE for the program it runs.
  t.add("app", "bundle_type", [](App&, Invoke&) -> sys::Result<json> {
    auto v = sys::get_env("APPIMAGE");
    // An empty APPIMAGE counts as unset, and both give null.
    if (v && !v->empty()) return json("appimage");
    return json(nullptr);
  });
  t.add("app", "register_listener", register_listener);
  t.add("app", "remove_listener", remove_listener);
}

}  // namespace desk
