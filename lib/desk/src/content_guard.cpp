// What the web engine would do on its own for a page, outside the invoke
// bridge: save downloads, keep pages in its back/forward cache, let remote
// pages open the local scheme, show a print dialog, and leave a window dead
// after its web process ended. The shell writes files only where its own
// commands put them, so none of these is left to the engine's defaults.
#include <cstdio>
#include <memory>
#include <string>

#include "impl.h"

namespace desk {

namespace {

Window::Impl* impl_of(gpointer data) { return static_cast<Window::Impl*>(data); }

void log_line(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

constexpr char label_key[] = "desk-window-label";

std::string window_words(WebKitWebView* view) {
  const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), label_key)) : nullptr;
  return label ? std::string("in window ") + label : "in a web view";
}

// No destination is ever chosen, so nothing is created, and nothing that
// exists is replaced or removed when the download ends.
gboolean decide_destination_cb(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), nullptr);
  webkit_download_cancel(download);
  log_line("refused a download " + window_words(webkit_download_get_web_view(download)));
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  const char* v = soup_message_headers_get_one(headers, "Content-Disposition");
  if (!v) return false;
  std::string_view s(v);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  constexpr std::string_view word = "attachment";
  if (s.size() < word.size() || g_ascii_strncasecmp(s.data(), word.data(), word.size()) != 0) return false;
  s.remove_prefix(word.size());
  return s.empty() || s.front() == ';' || s.front() == ' ' || s.front() == '\t';
}

// A local page only on the shell's own load, or from a local page.
bool local_target_allowed(Window::Impl& w) {
  if (w.own_local_load) {
    w.own_local_load = false;
    return true;
  }
  return w.committed_parsed && w.committed_parsed->scheme() == local_scheme;
}

gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = impl_of(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (!uri || !is_local_page(uri) || local_target_allowed(*w)) return FALSE;
      webkit_policy_decision_ignore(decision);
      log_line("refused a local page for a remote page in window " + w->label);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // What the engine would save rather than show: an attachment, or a
      // type it cannot display. Neither is shown nor saved.
      auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(r) &&
          !is_attachment(webkit_response_policy_decision_get_response(r)))
        return FALSE;
      webkit_policy_decision_ignore(decision);
      log_line("refused a download in window " + w->label);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Printing is no window operation of the shell's: window.print() does
// nothing, and opens no dialog that would hold the page's script.
gboolean print_cb(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// Reload delays after crashes in a row; one more crash in a row and the
// window is left as it is. A page that stayed up this long starts the row
// anew.
constexpr guint reload_delays_ms[] = {1000, 2000, 4000};
constexpr gint64 stable_us = 30 * G_USEC_PER_SEC;

gboolean reload_cb(gpointer data) {
  auto* weak = static_cast<std::weak_ptr<Window>*>(data);
  if (auto w = weak->lock()) {
    Window::Impl& m = w->impl();
    m.reload_timer = 0;
    if (m.open) {
      m.last_reload_us = g_get_monotonic_time();
      std::string address =
          m.committed_url.empty() || m.committed_url == "about:blank" ? m.requested_url : m.committed_url;
      // A window whose first address is not decided yet has nothing to
      // reload; its first navigation starts a new web process.
      if (!address.empty()) load_own(m, address);
    }
  }
  return G_SOURCE_REMOVE;
}

void terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = impl_of(data);
  // The document is gone with its listeners.
  w->page_listeners.clear();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !w->open) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  if (w->reload_timer) return;
  if (w->last_reload_us && g_get_monotonic_time() - w->last_reload_us >= stable_us) w->crashes_in_a_row = 0;
  if (w->crashes_in_a_row >= std::size(reload_delays_ms)) {
    log_line(std::string("web process of window ") + w->label + " " + why + " again; not reloading");
    return;
  }
  guint delay = reload_delays_ms[w->crashes_in_a_row++];
  log_line(std::string("web process of window ") + w->label + " " + why + "; reloading in " + std::to_string(delay) +
           " ms");
  w->reload_timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, delay, reload_cb, new std::weak_ptr<Window>(w->self->weak_from_this()),
                         [](gpointer d) { delete static_cast<std::weak_ptr<Window>*>(d); });
}

}  // namespace

void load_own(Window::Impl& w, const std::string& address) {
  w.own_local_load = is_local_page(address);
  webkit_web_view_load_uri(w.webview.get(), address.c_str());
}

bool view_shows_local_page(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && is_local_page(uri);
}

void guard_web_context(App::Impl& app) {
  g_signal_connect(app.web_context.get(), "download-started", G_CALLBACK(download_started_cb), nullptr);
}

void guard_web_view(Window::Impl& w) {
  WebKitWebView* wv = w.webview.get();
  g_object_set_data_full(G_OBJECT(wv), label_key, g_strdup(w.label.c_str()), g_free);
  // A page restored from the cache would keep listeners that the bridge
  // forgot at its commit; loaded anew it registers them again.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(wv), FALSE);
  w.webview_signals.push_back(g_signal_connect(wv, "decide-policy", G_CALLBACK(decide_policy_cb), &w));
  w.webview_signals.push_back(g_signal_connect(wv, "print", G_CALLBACK(print_cb), &w));
  w.webview_signals.push_back(g_signal_connect(wv, "web-process-terminated", G_CALLBACK(terminated_cb), &w));
}

}  // namespace desk
