// The permission policy: the decision table, and the handler on a real
// WebKitGTK web view (needs a display; the test session provides one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/permission.h"

namespace zelto::shell {
void PrintTo(PermissionDecision d, std::ostream* os) { *os << (d == PermissionDecision::allow ? "allow" : "deny"); }
}  // namespace zelto::shell

namespace {

using zelto::shell::connect_permission_handler;
using zelto::shell::decide_permission;
using zelto::shell::permission_host;
using zelto::shell::PermissionDecision;
using zelto::shell::PermissionKind;

constexpr auto allow = PermissionDecision::allow;
constexpr auto deny = PermissionDecision::deny;
constexpr auto geo = PermissionKind::geolocation;
constexpr auto media = PermissionKind::user_media;
constexpr auto screen = PermissionKind::display_capture;
constexpr auto other = PermissionKind::other;

TEST(Permission, Decision) {
  const std::optional<std::string> panel = "app.zelto.io";
  const std::optional<std::string> none;
  const struct {
    std::optional<std::string_view> page;
    std::optional<std::string> host;
    PermissionKind kind;
    PermissionDecision expected;
  } cases[] = {
      {"https://app.zelto.io/app/sorvel", panel, geo, allow},
      {"https://app.zelto.io/app/sorvel", panel, media, allow},
      {"https://app.zelto.io/app/sorvel", panel, other, deny},  // notifications and the rest
      {"https://app.zelto.io/app/sorvel", panel, screen, deny},
      // Scheme, port, path and user information are not compared.
      {"http://app.zelto.io/app/sorvel", panel, geo, allow},
      {"https://app.zelto.io:8443/x?y#z", panel, media, allow},
      {"https://u:p@app.zelto.io/", panel, geo, allow},
      {"HTTPS://APP.ZELTO.IO/", panel, geo, allow},  // the parser lower-cases
      {"https://play.zelto.io/", panel, geo, deny},
      {"https://evil.example/", panel, media, deny},
      {"https://app.zelto.io.evil.example/", panel, geo, deny},
      {"https://app.zelto.io@evil.example/", panel, geo, deny},
      {"https://evil.example/?https://app.zelto.io/", panel, geo, deny},
      {"https://app.zelto.io./", panel, geo, deny},
      // No address, or one without a usable host.
      {std::nullopt, panel, geo, deny},
      {"", panel, geo, deny},
      {"app.zelto.io", panel, geo, deny},
      {"about:blank", panel, geo, deny},
      {"file:///app.zelto.io", panel, geo, deny},
      {"data:text/html,app.zelto.io", panel, media, deny},
      // A handler connected without a host denies everything.
      {"https://app.zelto.io/", none, geo, deny},
      {"https://app.zelto.io/", none, media, deny},
      {"file:///x", std::string(), geo, deny},
      // The connection's host is compared byte for byte.
      {"https://app.zelto.io/", std::string("APP.ZELTO.IO"), geo, deny},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page.value_or("(none)")) + " | " + c.host.value_or("(none)") + " | " +
                 std::to_string(static_cast<int>(c.kind)));
    EXPECT_EQ(decide_permission(c.page, c.host, c.kind), c.expected);
  }
}

TEST(Permission, HostOfTheStartAddress) {
  const struct {
    const char* start;
    std::optional<std::string> host;
  } cases[] = {
      {"https://app.zelto.io/app/sorvel?standalone=1", "app.zelto.io"},
      {"https://APP.Zelto.IO:444/", "app.zelto.io"},
      {"https://b\u00fccher.example/", "xn--bcher-kva.example"},
      {"https://[0::1]/", "[::1]"},
      {"not an address", std::nullopt},
      {"file:///tmp/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(permission_host(c.start), c.host);
  }
}

// ---- the handler on a real web view ----------------------------------------

struct Probe {
  GMainLoop* loop = nullptr;
  std::string message;  // last message from the page
  int seen = 0;         // requests that reached the web view
  int leaked = 0;       // requests that went past our handler
};

gboolean seen_cb(WebKitWebView*, WebKitPermissionRequest*, gpointer p) {
  ++static_cast<Probe*>(p)->seen;
  return FALSE;  // let the policy answer
}

gboolean leaked_cb(WebKitWebView*, WebKitPermissionRequest*, gpointer p) {
  ++static_cast<Probe*>(p)->leaked;
  return FALSE;
}

void message_cb(WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer p) {
  auto* probe = static_cast<Probe*>(p);
  char* s = jsc_value_to_string(webkit_javascript_result_get_js_value(js));
  probe->message = s;
  g_free(s);
  g_main_loop_quit(probe->loop);
}

gboolean quit_cb(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Runs the main loop until the page posts a message or `ms` pass.
void run_until_message(Probe& probe, guint ms) {
  probe.message.clear();
  const guint timer = g_timeout_add(ms, quit_cb, probe.loop);
  g_main_loop_run(probe.loop);
  if (!probe.message.empty()) g_source_remove(timer);
}

// A click inside the view: some requests are only made from a user gesture.
void click(GtkWidget* view) {
  GdkWindow* window = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    ev->button.window = GDK_WINDOW(g_object_ref(window));
    ev->button.x = 20;
    ev->button.y = 20;
    ev->button.button = 1;
    ev->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
}

// The page asks for one permission on a click and posts "allowed" or
// "denied" as the engine reports it to the page.
const char* const requests[] = {
    // geolocation: code 1 is a refusal; no position source here gives 2 or 3
    "navigator.geolocation.getCurrentPosition(() => post('allowed'),"
    " e => post(e.code === 1 ? 'denied' : 'allowed'), {timeout: 3000})",
    // camera and microphone (the engine's mock devices)
    "navigator.mediaDevices.getUserMedia({audio: true, video: true}).then("
    " () => post('allowed'), e => post(e.name === 'NotAllowedError' ? 'denied' : e.name))",
    // notifications
    "Notification.requestPermission().then(p => post(p === 'granted' ? 'allowed' : p))",
    // screen sharing
    "navigator.mediaDevices.getDisplayMedia({video: true}).then("
    " () => post('allowed'), e => post(e.name === 'NotAllowedError' ? 'denied' : e.name))",
};
enum Request { location, camera_and_mic, notification, screen_share };

// Shows `page_url` in a fresh web view with the policy connected for
// `host`, makes request `r` and returns what the page saw.
std::string ask(const char* page_url, std::optional<std::string> host, Request r, Probe& probe) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::probe", G_CALLBACK(message_cb), &probe);
  webkit_user_content_manager_register_script_message_handler(ucm, "probe");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  g_signal_connect(view, "permission-request", G_CALLBACK(seen_cb), &probe);
  connect_permission_handler(WEBKIT_WEB_VIEW(view), std::move(host));
  g_signal_connect(view, "permission-request", G_CALLBACK(leaked_cb), &probe);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  const std::string html = std::string(
                               "<body style='margin:0'><div style='width:400px;height:300px'></div><script>"
                               "const post = m => window.webkit.messageHandlers.probe.postMessage(String(m));"
                               "document.onclick = () => ") +
                           requests[r] +
                           ";"
                           "addEventListener('load', () => requestAnimationFrame(() => post('ready')));"
                           "</script>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), page_url);

  std::string answer = "no ready signal from the page";
  run_until_message(probe, 20000);
  if (probe.message == "ready") {
    // A click that lands before the page takes input is lost; click again
    // until the page answers.
    answer = "no answer from the page";
    for (int i = 0; i < 20; ++i) {
      click(view);
      run_until_message(probe, 1000);
      if (!probe.message.empty()) {
        answer = probe.message;
        break;
      }
    }
  }
  gtk_widget_destroy(window);
  return answer;
}

TEST(Permission, HandlerOnWebView) {
  // Labelled "session": without a display it fails rather than passing unseen.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run it inside scripts/test-session";
  const std::optional<std::string> panel = "app.zelto.io";
  const struct {
    const char* page_url;
    std::optional<std::string> host;
    Request request;
    const char* expected;
  } cases[] = {
      {"https://app.zelto.io/app/sorvel", panel, location, "allowed"},
      {"https://app.zelto.io/app/sorvel", panel, camera_and_mic, "allowed"},
      {"https://app.zelto.io/app/sorvel", panel, notification, "denied"},
      {"https://app.zelto.io/app/sorvel", panel, screen_share, "denied"},
      {"https://evil.example/", panel, location, "denied"},
      {"https://evil.example/", panel, camera_and_mic, "denied"},
      {"https://app.zelto.io/app/sorvel", std::nullopt, location, "denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page_url) + " | " + c.host.value_or("(none)") + " | " + std::to_string(c.request));
    Probe probe;
    probe.loop = g_main_loop_new(nullptr, FALSE);
    EXPECT_EQ(ask(c.page_url, c.host, c.request, probe), c.expected);
    EXPECT_GE(probe.seen, 1);    // the engine asked
    EXPECT_EQ(probe.leaked, 0);  // and our answer ended the emission
    g_main_loop_unref(probe.loop);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Without a session bus the engine would start one that outlives us.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  return RUN_ALL_TESTS();
}
