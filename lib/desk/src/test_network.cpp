// Test builds only: route the web views through a local proxy and accept
// certificates issued by a test CA. Verification stays on: a certificate is
// allowed for a host only after it was checked against the CA and found to
// name that host.
#include <cstdio>
#include <cstdlib>

#include "impl.h"
#include "url/url.h"

namespace desk {

namespace {

std::vector<std::string> dns_names(GTlsCertificate* cert) {
  std::vector<std::string> out;
  GPtrArray* raw = nullptr;
  g_object_get(cert, "dns-names", &raw, nullptr);
  GOwned<GPtrArray, g_ptr_array_unref> names(raw);
  if (!names) return out;
  for (guint i = 0; i < names->len; ++i) {
    auto* b = static_cast<GBytes*>(g_ptr_array_index(names.get(), i));
    gsize n = 0;
    auto* d = static_cast<const char*>(g_bytes_get_data(b, &n));
    out.emplace_back(d, n);
  }
  return out;
}

bool verify_for_host(GTlsCertificate* cert, GTlsCertificate* ca, const std::string& host) {
  GRef<GSocketConnectable> id = GRef<GSocketConnectable>::adopt(g_network_address_new(host.c_str(), 443));
  return g_tls_certificate_verify(cert, id.get(), ca) == 0;
}

gboolean tls_errors_cb(WebKitWebView* wv, gchar* failing_uri, GTlsCertificate* cert, GTlsCertificateFlags,
                       gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  if (!app->test_ca || !cert || !failing_uri) return FALSE;
  auto u = url::parse(failing_uri);
  if (!u || !u->has_host()) return FALSE;
  std::string host = u->hostname();
  if (!verify_for_host(cert, app->test_ca.get(), host)) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(app->web_context.get(), cert, host.c_str());
  webkit_web_view_load_uri(wv, failing_uri);
  return TRUE;
}

}  // namespace

void apply_test_network(App::Impl& app) {
  const AppContext& c = app.context;
  if (!c.test_proxy.empty()) {
    std::string proxy = "http://" + c.test_proxy;
    WebKitNetworkProxySettings* s = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_network_proxy_settings_add_proxy_for_scheme(s, "http", proxy.c_str());
    webkit_network_proxy_settings_add_proxy_for_scheme(s, "https", proxy.c_str());
    webkit_website_data_manager_set_network_proxy_settings(app.data_manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, s);
    webkit_network_proxy_settings_free(s);
  }
  if (c.test_ca_file.empty()) return;
  GError* raw = nullptr;
  GObjectList certs(g_tls_certificate_list_new_from_file(c.test_ca_file.c_str(), &raw));
  GErrorPtr err(raw);
  if (err || !certs) {
    // A test run that asked for a CA and cannot have it must not go on as if
    // it had one.
    std::fprintf(stderr, "cannot read the test CA %s: %s\n", c.test_ca_file.c_str(),
                 err ? err->message : "no certificate");
    std::abort();
  }
  auto* ca = static_cast<GTlsCertificate*>(certs->data);
  app.test_ca = GRef<GTlsCertificate>::ref(ca);
  for (GList* l = certs->next; l; l = l->next) {
    auto* leaf = static_cast<GTlsCertificate*>(l->data);
    if (g_tls_certificate_verify(leaf, nullptr, ca) != 0) continue;
    for (const auto& host : dns_names(leaf))
      webkit_web_context_allow_tls_certificate_for_host(app.web_context.get(), leaf, host.c_str());
  }
}

void watch_tls_errors(App::Impl& app, WebKitWebView* webview) {
  if (!app.test_ca) return;
  g_signal_connect(webview, "load-failed-with-tls-errors", G_CALLBACK(tls_errors_cb), &app);
}

}  // namespace desk
