// Start-up through the framework: application, one window on the local
// page; prints "loaded RSS_KB" at the first load-finished and exits.
#include <webkit2/webkit2.h>

#include <cstdio>

#include "common.h"
#include "config/config.h"
#include "desk/desk.h"

int main() {
  zelto::config::AppContext c = zelto::config::build_app_context();
  desk::AppContext d;
  d.info = {c.identity.package_name, c.identity.version_text, c.identity.identifier};
  d.assets.push_back({std::string(c.asset_path), c.asset_br, std::string(c.asset_mime)});
  d.access = std::make_shared<const desk::AccessTable>(std::move(c.access));
  auto app = desk::App::Builder(std::move(d))
                 .set_setup([](desk::App& app) -> sys::Result<void> {
                   desk::WindowSettings s;
                   s.label = "main";
                   s.inner_size = {1280, 800};
                   auto w = app.create_window(std::move(s));
                   if (!w) return sys::error(w.error());
                   (*w)->with_webview([&app](WebKitWebView* v) {
                     g_signal_connect(v, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer a) {
                                        if (e != WEBKIT_LOAD_FINISHED) return;
                                        std::printf("loaded %ld\n", bench::tree_rss_kb());
                                        std::fflush(stdout);
                                        static_cast<desk::App*>(a)->request_exit(0);
                                      }),
                                      &app);
                   });
                   return {};
                 })
                 .build();
  if (!app) return 1;
  std::fflush(stdout);
  _exit((*app)->run());
}
