// desk-probe LABEL=URL...: opens one window per pair through the framework,
// with the shell's own access table, so that tests can give windows labels
// the shell itself never uses. URL "app:PATH" is the application's own page.
// Every window runs the probe script below and posts what it saw to the test
// platform. Reads ZELTO_TEST_PROXY / ZELTO_TEST_CA like the shell.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desk/desk.h"
#include "shell_context.h"
#include "sys/sys.h"

namespace {

constexpr char probe_js[] = R"JS(
(function () {
  var post = function (obj) {
    return fetch('https://app.zelto.io/__result', {method: 'POST', mode: 'no-cors', body: JSON.stringify(obj)});
  };
  async function call(cmd, args) {
    try { return {ok: true, value: await window.__ZELTO_SHELL__.core.invoke(cmd, args || {})}; }
    catch (e) { return {ok: false, error: e}; }
  }
  window.addEventListener('load', async function () {
    var out = {probe: window.__probe_label, where: location.href, api: typeof window.__ZELTO_SHELL__};
    var desc = Object.getOwnPropertyDescriptor(Object, 'prototype');
    Object.prototype.__probe_writable = 1;
    out.proto_writable = ({}).__probe_writable === 1 && !Object.isFrozen(Object.prototype);
    delete Object.prototype.__probe_writable;
    out.csp = document.querySelector('meta[http-equiv]') !== null;
    out.html = document.documentElement.outerHTML;
    if (out.api === 'object') {
      out.version = await call('plugin:app|version');
      out.shell = await call('tts_available');
    }
    await post(out);
  });
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  desk::AppContext d = zelto::e2e::shell_context();
#if DESK_TEST_NETWORK
  d.test_proxy = sys::get_env("ZELTO_TEST_PROXY").value_or("");
  d.test_ca_file = sys::get_env("ZELTO_TEST_CA").value_or("");
#endif
  std::vector<std::pair<std::string, std::string>> wins;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto eq = a.find('=');
    if (eq == std::string::npos) return 2;
    wins.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  auto app =
      desk::App::Builder(std::move(d))
          .set_setup([wins](desk::App& app) -> sys::Result<void> {
            for (const auto& [label, url] : wins) {
              desk::WindowSettings s;
              s.label = label;
              s.url = url.rfind("app:", 0) == 0 ? desk::WindowUrl::app(url.substr(4)) : desk::WindowUrl::external(url);
              s.title = "probe " + label;
              s.inner_size = {400, 300};
              s.init_scripts = {"window.__probe_label=" + nlohmann::json(label).dump() + ";\n" + probe_js};
              auto w = app.create_window(std::move(s));
              if (!w) return sys::error(w.error());
              // Failed loads (a certificate the test CA does not vouch
              // for) are reported on standard output.
              (*w)->with_webview([label](WebKitWebView* v) {
                g_signal_connect_data(
                    v, "load-failed",
                    G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* e, gpointer d) {
                      std::printf("load-failed %s %s %s\n", static_cast<std::string*>(d)->c_str(), uri,
                                  e ? e->message : "");
                      std::fflush(stdout);
                      return FALSE;
                    }),
                    new std::string(label), [](gpointer d, GClosure*) { delete static_cast<std::string*>(d); },
                    GConnectFlags(0));
              });
            }
            return {};
          })
          .build();
  if (!app) {
    std::fprintf(stderr, "probe: %s\n", app.error().c_str());
    return 1;
  }
  return (*app)->run();
}
