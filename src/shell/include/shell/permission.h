// The main window's permission policy: location and camera/microphone are
// granted only while the web view shows a page on the start address's host;
// every other request is refused. Main (GTK) thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace zelto::shell {

enum class PermissionKind {
  geolocation,
  user_media,       // camera and/or microphone
  display_capture,  // screen sharing (also reported as a user-media request)
  other,
};

enum class PermissionDecision { allow, deny };

// The decision for a request of `kind` made while the web view shows
// `page_uri` (nullopt: it reports none); `host` is the host that the
// handler was connected with (nullopt: none).
PermissionDecision decide_permission(std::optional<std::string_view> page_uri, const std::optional<std::string>& host,
                                     PermissionKind kind);

// The handler's host for `start_address`: its host as the URL parser
// serializes it, or nullopt when it does not parse or has no host.
std::optional<std::string> permission_host(std::string_view start_address);

// What a WebKit request asks for.
PermissionKind permission_kind(WebKitPermissionRequest* request);

// "permission-request" handler; `data` is the connection's std::string host
// or NULL. Answers every request at once and returns TRUE.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);

// Connects on_permission_request to `view` with its own copy of `host`,
// freed when the connection goes.
void connect_permission_handler(WebKitWebView* view, std::optional<std::string> host);

}  // namespace zelto::shell
