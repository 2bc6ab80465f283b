// The window plugin's getters, with the values GTK and GDK give for the real
// window, and the one window action pages get: the maximise toggle.
// Positions and sizes are physical pixels (logical pixels times the scale).
#include <gio/gio.h>

#include "impl.h"
#include "plugin_args.h"
#include "sys/sys.h"
#include "target_window.h"

namespace desk {

using nlohmann::json;

sys::Result<std::shared_ptr<Window>> target_window(App& app, const Invoke& inv) {
  PluginArgs a(inv);
  auto label = a.optional_string("label");
  if (!label) return sys::error(label.error());
  std::shared_ptr<Window> w = *label ? app.window(**label) : inv.window.lock();
  if (!w || !w->is_open()) {
    if (*label) return sys::error("no window labelled " + **label);
    return sys::error("the window is gone");
  }
  return w;
}

namespace {

GtkWindow* gtk_of(Window& w) { return w.impl().window.get(); }
GdkWindow* gdk_of(Window& w) { return gtk_widget_get_window(GTK_WIDGET(gtk_of(w))); }
int scale_of(Window& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(gtk_of(w))); }

GdkWindowState state_of(Window& w) {
  GdkWindow* g = gdk_of(w);
  return g ? gdk_window_get_state(g) : GdkWindowState(0);
}

json position(int x, int y) { return json{{"x", x}, {"y", y}}; }
json size(int width, int height) { return json{{"width", width}, {"height", height}}; }

json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  int s = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  const char* model = gdk_monitor_get_model(m);
  const char* maker = gdk_monitor_get_manufacturer(m);
  json name = model ? json(sys::utf8_lossy(model)) : maker ? json(sys::utf8_lossy(maker)) : json(nullptr);
  return json{{"name", name},
              {"position", position(g.x * s, g.y * s)},
              {"size", size(g.width * s, g.height * s)},
              {"scaleFactor", static_cast<double>(s)},
              {"workArea", {{"position", position(wa.x * s, wa.y * s)}, {"size", size(wa.width * s, wa.height * s)}}}};
}

GdkDisplay* display() { return gdk_display_get_default(); }

// The window's client area on the screen, logical pixels.
GdkRectangle inner_rect(Window& w) {
  GdkRectangle r{0, 0, 0, 0};
  if (GdkWindow* g = gdk_of(w); g && gtk_widget_get_realized(GTK_WIDGET(gtk_of(w)))) {
    gdk_window_get_origin(g, &r.x, &r.y);
    r.width = gdk_window_get_width(g);
    r.height = gdk_window_get_height(g);
  } else {
    gtk_window_get_position(gtk_of(w), &r.x, &r.y);
    gtk_window_get_size(gtk_of(w), &r.width, &r.height);
  }
  return r;
}

// With the window manager's frame.
GdkRectangle outer_rect(Window& w) {
  GdkWindow* g = gdk_of(w);
  if (!g || !gtk_widget_get_realized(GTK_WIDGET(gtk_of(w)))) return inner_rect(w);
  GdkRectangle r;
  gdk_window_get_frame_extents(g, &r);
  return r;
}

// The desktop's colour-scheme preference through the settings portal; light
// when there is none. The portal is asked only when it already runs: starting
// one for a getter would leave a service behind.
std::string desktop_theme() {
  if (!sys::get_env("DBUS_SESSION_BUS_ADDRESS")) return "light";
  ErrorSlot err;
  GRef<GDBusConnection> bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus) return "light";
  auto ask = [&](const char* method, GError** e) -> GVariantPtr {
    return GVariantPtr(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", method, g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 250, nullptr, e));
  };
  GVariantPtr reply = ask("ReadOne", err.out());
  // Older portals have only Read, whose value comes wrapped once more; a
  // portal that did not answer in time is not asked again.
  if (!reply && err && g_error_matches(err.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
    reply = ask("Read", nullptr);
  std::string theme = "light";
  if (reply) {
    GVariant* raw = nullptr;
    g_variant_get(reply.get(), "(v)", &raw);
    GVariantPtr v(raw);
    while (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
    // 1 is "prefer dark"; 0 (no preference) and 2 (prefer light) are light.
    if (v && g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(v.get()) == 1) theme = "dark";
  }
  return theme;
}

using Getter = std::function<json(App&, Window&)>;

FrameworkHandler on_window(Getter g) {
  return [g](App& app, Invoke& inv) -> sys::Result<json> {
    auto w = target_window(app, inv);
    if (!w) return sys::error(w.error());
    return g(app, **w);
  };
}

sys::Result<json> monitor_from_point(App&, Invoke& inv) {
  PluginArgs a(inv);
  auto x = a.number("x");
  if (!x) return sys::error(x.error());
  auto y = a.number("y");
  if (!y) return sys::error(y.error());
  GdkDisplay* d = display();
  for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    int s = gdk_monitor_get_scale_factor(m);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    double left = double(g.x) * s, top = double(g.y) * s;
    if (*x >= left && *x < left + double(g.width) * s && *y >= top && *y < top + double(g.height) * s)
      return monitor_json(m);
  }
  return json(nullptr);
}

sys::Result<json> cursor_position(App&, Invoke&) {
  GdkDisplay* d = display();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return sys::error("there is no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
  int s = m ? gdk_monitor_get_scale_factor(m) : 1;
  return position(x * s, y * s);
}

}  // namespace

void register_window_commands(FrameworkCommands& t) {
  auto add = [&](const char* name, Getter g) { t.add("window", name, on_window(std::move(g))); };

  add("title", [](App&, Window& w) { return json(sys::utf8_lossy(w.title())); });
  add("scale_factor", [](App&, Window& w) { return json(static_cast<double>(scale_of(w))); });
  add("inner_position", [](App&, Window& w) {
    auto r = inner_rect(w);
    int s = scale_of(w);
    return position(r.x * s, r.y * s);
  });
  add("outer_position", [](App&, Window& w) {
    auto r = outer_rect(w);
    int s = scale_of(w);
    return position(r.x * s, r.y * s);
  });
  add("inner_size", [](App&, Window& w) {
    auto r = inner_rect(w);
    int s = scale_of(w);
    return size(r.width * s, r.height * s);
  });
  add("outer_size", [](App&, Window& w) {
    auto r = outer_rect(w);
    int s = scale_of(w);
    return size(r.width * s, r.height * s);
  });
  add("is_maximized", [](App&, Window& w) { return json(bool(gtk_window_is_maximized(gtk_of(w)))); });
  add("is_minimized", [](App&, Window& w) { return json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); });
  add("is_fullscreen", [](App&, Window& w) { return json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); });
  add("is_always_on_top", [](App&, Window& w) { return json((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0); });
  add("is_focused", [](App&, Window& w) { return json(bool(gtk_window_is_active(gtk_of(w)))); });
  add("is_visible", [](App&, Window& w) { return json(bool(gtk_widget_get_visible(GTK_WIDGET(gtk_of(w))))); });
  add("is_decorated", [](App&, Window& w) { return json(bool(gtk_window_get_decorated(gtk_of(w)))); });
  add("is_resizable", [](App&, Window& w) { return json(bool(gtk_window_get_resizable(gtk_of(w)))); });
  // GTK maximises only windows that can be resized.
  add("is_maximizable", [](App&, Window& w) { return json(bool(gtk_window_get_resizable(gtk_of(w)))); });
  add("is_minimizable", [](App&, Window&) { return json(true); });
  add("is_closable", [](App&, Window& w) { return json(bool(gtk_window_get_deletable(gtk_of(w)))); });
  add("is_enabled", [](App&, Window& w) { return json(bool(gtk_widget_get_sensitive(GTK_WIDGET(gtk_of(w))))); });
  add("theme", [](App&, Window&) { return json(desktop_theme()); });
  add("current_monitor", [](App&, Window& w) {
    GdkWindow* g = gdk_of(w);
    return g ? monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g)) : json(nullptr);
  });
  add("internal_toggle_maximize", [](App&, Window& w) {
    if (gtk_window_get_resizable(gtk_of(w))) {
      if (gtk_window_is_maximized(gtk_of(w))) gtk_window_unmaximize(gtk_of(w));
      else gtk_window_maximize(gtk_of(w));
    }
    return json(nullptr);
  });

  t.add("window", "get_all_windows", [](App& app, Invoke&) -> sys::Result<json> {
    json out = json::array();
    for (auto& w : app.windows()) out.push_back(w->label());
    return out;
  });
  t.add("window", "available_monitors", [](App&, Invoke&) -> sys::Result<json> {
    json out = json::array();
    GdkDisplay* d = display();
    for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i)
      out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
    return out;
  });
  t.add("window", "primary_monitor", [](App&, Invoke&) -> sys::Result<json> {
    GdkDisplay* d = display();
    return monitor_json(d ? gdk_display_get_primary_monitor(d) : nullptr);
  });
  t.add("window", "monitor_from_point", monitor_from_point);
  t.add("window", "cursor_position", cursor_position);
  t.add("window", "activity_name",
        [](App&, Invoke&) -> sys::Result<json> { return sys::error("windows have no activity name on Linux"); });
  t.add("window", "scene_identifier",
        [](App&, Invoke&) -> sys::Result<json> { return sys::error("windows have no scene identifier on Linux"); });
}

}  // namespace desk
