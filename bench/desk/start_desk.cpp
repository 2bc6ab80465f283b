// Start-up through the framework: application, one window on the local
// page; prints "loaded RSS_KB" at the first load-finished and exits.
#include <webkit2/webkit2.h>

#include <cstdio>

#include "common.h"
#include "desk/desk.h"
#include "shell_context.h"

// Builds the app from the shell's context and creates the window in the setup step, where a
// load-changed handler is hooked to its web view. Once a load finishes, the handler prints the
// memory figure and asks the app to exit; what run returns becomes the exit code.
int main() {
  auto app = desk::App::Builder(bench::shell_context())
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
                                        // _exit drops whatever stdio still holds, and the flush in
                                        // main happens before the app runs, so a piped line would
                                        // be lost without this one.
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
