#include "shell/permission.h"

#include "url/url.h"

namespace zelto::shell {
namespace {

// An empty host (file: and the like) names no site; it never matches.
std::optional<std::string> host_of(const url::Url& u) {
  std::string host = u.hostname();
  if (!u.has_host() || host.empty()) return std::nullopt;
  return host;
}

void free_host_cb(gpointer data, GClosure*) { delete static_cast<std::string*>(data); }

}  // namespace

PermissionDecision decide_permission(std::optional<std::string_view> page_uri, const std::optional<std::string>& host,
                                     PermissionKind kind) {
  if (!page_uri) return PermissionDecision::deny;
  const auto page = url::parse(*page_uri);
  if (!page) return PermissionDecision::deny;
  const auto page_host = host_of(*page);
  if (!page_host || !host || host->empty()) return PermissionDecision::deny;
  // Scheme and port are deliberately not compared: the host is the site.
  if (*page_host != *host) return PermissionDecision::deny;
  // Screen sharing would hand the page the whole desktop with no prompt at
  // all; only camera, microphone and location are granted.
  if (kind == PermissionKind::geolocation || kind == PermissionKind::user_media) return PermissionDecision::allow;
  return PermissionDecision::deny;
}

std::optional<std::string> permission_host(std::string_view start_address) {
  const auto u = url::parse(start_address);
  if (!u) return std::nullopt;
  return host_of(*u);
}

PermissionKind permission_kind(WebKitPermissionRequest* request) {
  const GType type = G_TYPE_FROM_INSTANCE(request);
  if (g_type_is_a(type, WEBKIT_TYPE_GEOLOCATION_PERMISSION_REQUEST)) return PermissionKind::geolocation;
  if (g_type_is_a(type, WEBKIT_TYPE_USER_MEDIA_PERMISSION_REQUEST)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return webkit_user_media_permission_is_for_display_device(media) ? PermissionKind::display_capture
                                                                     : PermissionKind::user_media;
  }
  return PermissionKind::other;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  // No exception may cross into WebKit; anything unexpected is a refusal.
  PermissionDecision decision = PermissionDecision::deny;
  try {
    const char* uri = webkit_web_view_get_uri(view);
    std::optional<std::string> host;
    if (data) host = *static_cast<const std::string*>(data);
    decision =
        decide_permission(uri ? std::optional<std::string_view>(uri) : std::nullopt, host, permission_kind(request));
  } catch (...) {
    decision = PermissionDecision::deny;
  }
  if (decision == PermissionDecision::allow) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  // Handled: WebKit's own default handling must never run.
  return TRUE;
}

void connect_permission_handler(WebKitWebView* view, std::optional<std::string> host) {
  gpointer data = host ? new std::string(std::move(*host)) : nullptr;
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), data, free_host_cb,
                        GConnectFlags(0));
}

}  // namespace zelto::shell
