// Invoke round trip through the framework (page API -> key and access check
// -> the application's handler -> promise resolved) against a raw WebKit
// script message with reply in the same page, in alternating rounds.
// Prints one line per kind with the median microseconds per call, and the
// ratio.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "desk/desk.h"
#include "shell_context.h"

namespace {

// Times two ways for a page to call native code and get an answer. The script in bench_js starts
// on window load and awaits each call before making the next, so a round's time over 200 calls is
// the cost of one round trip. Framework calls end in the handler set in main and bare ones in
// raw_cb; both answer at once with next to nothing, which leaves the path itself as the cost. The
// medians come back over the bare channel, where raw_cb prints them and asks the app to exit.
constexpr char bench_js[] = R"JS(
window.addEventListener('load', async function () {
  var raw = window.webkit.messageHandlers.bench_raw;
  var api = window.__ZELTO_SHELL__.core;
  var N = 200, ROUNDS = 25, desk = [], bare = [], ratio = [];
  async function run(kind) {
    var t0 = performance.now();
    for (var i = 0; i < N; i++) {
      if (kind === 'desk') await api.invoke('zelto_gate_open', {});
      else await raw.postMessage('x');
    }
    return (performance.now() - t0) * 1000 / N;
  }
  await run('desk'); await run('bare');  // warm-up
  // Adjacent rounds see the same machine load; their ratio is the figure.
  for (var r = 0; r < ROUNDS; r++) {
    var d = await run('desk'), b = await run('bare');
    desk.push(d); bare.push(b); ratio.push(d / b);
  }
  var med = function (a) { a.sort(function (x, y) { return x - y; }); return a[a.length >> 1]; };
  raw.postMessage('done:' + JSON.stringify({desk: med(desk), bare: med(bare), ratio: med(ratio)}));
});
)JS";

gboolean raw_cb(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer app) {
  char* s = jsc_value_to_string(msg);
  std::string text = s;
  g_free(s);
  // A timing call sends just "x" and skips this block; the final report carries the 5-character
  // prefix, and the JSON after it is printed as it came.
  if (text.rfind("done:", 0) == 0) {
    std::printf("%s\n", text.c_str() + 5);
    // main leaves through _exit, which does not flush stdio, and its own flush comes before run,
    // so the line has to go out here.
    std::fflush(stdout);
    static_cast<desk::App*>(app)->request_exit(0);
  }
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(msg), "ok");
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

}  // namespace

int main() {
  auto app = desk::App::Builder(bench::shell_context())
                 .set_invoke_handler([](desk::Invoke& call) {
                   call.responder.resolve(nullptr);
                   return true;
                 })
                 .set_setup([](desk::App& app) -> sys::Result<void> {
                   desk::WindowSettings s;
                   s.label = "main";
                   s.init_scripts = {bench_js};
                   auto w = app.create_window(std::move(s));
                   if (!w) return sys::error(w.error());
                   (*w)->with_webview([&app](WebKitWebView* v) {
                     WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(v);
                     // The name must match both the signal detail below and the handler the script
                     // looks up.
                     webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench_raw", nullptr);
                     g_signal_connect(ucm, "script-message-with-reply-received::bench_raw", G_CALLBACK(raw_cb), &app);
                   });
                   return {};
                 })
                 .build();
  if (!app) return 1;
  std::fflush(stdout);
  _exit((*app)->run());
}
