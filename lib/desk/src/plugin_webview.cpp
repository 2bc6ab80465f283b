// The webview plugin: each window holds one web view, labelled as its
// window. Sizes and positions are physical pixels; the position is the web
// view's place in its window's client area.
#include "impl.h"
#include "target_window.h"

namespace desk {

using nlohmann::json;

namespace {

constexpr char k_devtools_open[] = "desk-devtools-open";
constexpr char k_devtools_hooked[] = "desk-devtools-hooked";

// Developer extras (the inspector, and "Inspect Element" in the context
// menu) stay on only while the inspector is open.
void inspector_closed_cb(WebKitWebInspector*, gpointer data) {
  auto* wv = static_cast<WebKitWebView*>(data);
  g_object_set_data(G_OBJECT(wv), k_devtools_open, nullptr);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(wv), FALSE);
}

void toggle_devtools(WebKitWebView* wv) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(wv);
  if (!g_object_get_data(G_OBJECT(wv), k_devtools_hooked)) {
    g_object_set_data(G_OBJECT(wv), k_devtools_hooked, GINT_TO_POINTER(1));
    g_signal_connect_object(inspector, "closed", G_CALLBACK(inspector_closed_cb), wv, GConnectFlags(0));
  }
  if (g_object_get_data(G_OBJECT(wv), k_devtools_open)) {
    webkit_web_inspector_close(inspector);
    inspector_closed_cb(inspector, wv);
    return;
  }
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(wv), TRUE);
  g_object_set_data(G_OBJECT(wv), k_devtools_open, GINT_TO_POINTER(1));
  webkit_web_inspector_show(inspector);
}

struct Placement {
  int x = 0, y = 0, width = 0, height = 0, scale = 1;
};

Placement placement(Window& w) {
  Placement p;
  GtkWidget* wv = GTK_WIDGET(w.impl().webview.get());
  GtkWidget* top = GTK_WIDGET(w.impl().window.get());
  p.scale = gtk_widget_get_scale_factor(wv);
  p.width = gtk_widget_get_allocated_width(wv);
  p.height = gtk_widget_get_allocated_height(wv);
  if (!gtk_widget_translate_coordinates(wv, top, 0, 0, &p.x, &p.y)) p.x = p.y = 0;
  return p;
}

FrameworkHandler on_webview(std::function<json(Window&)> g) {
  return [g](App& app, Invoke& inv) -> sys::Result<json> {
    auto w = target_window(app, inv);
    if (!w) return sys::error(w.error());
    return g(**w);
  };
}

}  // namespace

void register_webview_commands(FrameworkCommands& t) {
  t.add("webview", "get_all_webviews", [](App& app, Invoke&) -> sys::Result<json> {
    json out = json::array();
    for (auto& w : app.windows()) out.push_back(json{{"label", w->label()}, {"windowLabel", w->label()}});
    return out;
  });
  t.add("webview", "webview_position", on_webview([](Window& w) {
          auto p = placement(w);
          return json{{"x", p.x * p.scale}, {"y", p.y * p.scale}};
        }));
  t.add("webview", "webview_size", on_webview([](Window& w) {
          auto p = placement(w);
          return json{{"width", p.width * p.scale}, {"height", p.height * p.scale}};
        }));
  t.add("webview", "internal_toggle_devtools", on_webview([](Window& w) {
          toggle_devtools(w.impl().webview.get());
          return json(nullptr);
        }));
}

}  // namespace desk
