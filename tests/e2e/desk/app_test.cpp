// The framework's application and windows under a real display (run inside
// scripts/test-session): the loop's end and exit code, exit requests and
// answers from other threads, events, the state registry, window controls.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include "desk/desk.h"
#include "shell_context.h"

namespace {

using nlohmann::json;

desk::WindowSettings local_window(std::string label, std::vector<std::string> scripts = {}) {
  desk::WindowSettings s;
  s.label = std::move(label);
  s.inner_size = {640, 480};
  s.init_scripts = std::move(scripts);
  return s;
}

// Calls `then` on the main thread once `cond` holds (polled every 20 ms).
using Poll = std::pair<std::function<bool()>, std::function<void()>>;
void poll_until(std::function<bool()> cond, std::function<void()> then) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer d) -> gboolean {
        auto* p = static_cast<Poll*>(d);
        if (!p->first()) return G_SOURCE_CONTINUE;
        p->second();
        return G_SOURCE_REMOVE;
      },
      new Poll(std::move(cond), std::move(then)), [](gpointer d) { delete static_cast<Poll*>(d); });
}

// A loop that hangs is a failure, not a stuck test.
void watchdog(desk::App& app) {
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 60,
      [](gpointer a) -> gboolean {
        static_cast<desk::App*>(a)->request_exit(99);
        return G_SOURCE_REMOVE;
      },
      &app, nullptr);
}

TEST(App, ExitRequestFromAnotherThreadRunsHooksOnTheMainThread) {
  std::thread::id hook_thread;
  std::thread worker;
  auto app = desk::App::Builder(zelto::e2e::shell_context())
                 .set_setup([&](desk::App& app) -> sys::Result<void> {
                   watchdog(app);
                   auto w = app.create_window(local_window("main"));
                   if (!w) return sys::error(w.error());
                   app.add_exit_hook([&] { hook_thread = std::this_thread::get_id(); });
                   worker = std::thread([&app] { app.request_exit(7); });
                   return {};
                 })
                 .build();
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 7);
  worker.join();
  EXPECT_EQ(hook_thread, std::this_thread::get_id());
}

TEST(App, LastWindowClosedEndsTheLoopWithZero) {
  desk::WindowRef ref;
  bool gone_seen = false;
  auto app = desk::App::Builder(zelto::e2e::shell_context())
                 .set_setup([&](desk::App& app) -> sys::Result<void> {
                   watchdog(app);
                   auto a = app.create_window(local_window("a"));
                   auto b = app.create_window(local_window("b"));
                   if (!a || !b) return sys::error("window");
                   ref = (*a)->ref();
                   (*a)->add_listener(desk::WindowEvent::destroyed, [&] { gone_seen = true; });
                   app.run_on_main([&app] {
                     app.window("a")->close();
                     poll_until([&app] { return !app.window("a"); }, [&app] { app.window("b")->close(); });
                   });
                   return {};
                 })
                 .build();
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  EXPECT_TRUE(gone_seen);
  EXPECT_TRUE(ref.expired());
  EXPECT_TRUE((*app)->windows().empty());
}

TEST(App, WindowsStillOpenGoWithTheApplication) {
  {
    auto app = desk::App::Builder(zelto::e2e::shell_context())
                   .set_setup([](desk::App& app) -> sys::Result<void> {
                     auto w = app.create_window(local_window("main"));
                     if (!w) return sys::error(w.error());
                     app.request_exit(3);
                     return {};
                   })
                   .build();
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->run(), 3);
  }
  // Their web views would otherwise go on loading with callbacks into the
  // application that is gone.
  GList* left = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(left), 0u);
  g_list_free(left);
}

TEST(App, FailedSetupAbortsWithTheHookText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto app = desk::App::Builder(zelto::e2e::shell_context())
                       .set_setup([](desk::App&) -> sys::Result<void> { return sys::error("boom"); })
                       .build();
        if (app) (*app)->run();
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), "Failed to setup app: error encountered during setup hook: boom");
}

struct Counter {
  explicit Counter(int v) : value(v) {}
  int value;
};

TEST(App, StateRegistryKeepsTheFirstOfEachType) {
  auto app = desk::App::Builder(zelto::e2e::shell_context()).build();
  ASSERT_TRUE(app) << app.error();
  desk::App& a = **app;
  EXPECT_EQ(a.try_state<Counter>(), nullptr);
  std::vector<std::thread> ts;
  std::atomic<Counter*> seen[8];
  for (int i = 0; i < 8; ++i) ts.emplace_back([&, i] { seen[i] = &a.manage<Counter>(i + 1); });
  for (auto& t : ts) t.join();
  for (auto& s : seen) EXPECT_EQ(s.load(), &a.state<Counter>());
  int first = a.state<Counter>().value;
  EXPECT_EQ(a.manage<Counter>(100).value, first);
  EXPECT_EQ(a.try_state<std::string>(), nullptr);
}

TEST(App, WindowLabelsAreUniqueAndRequired) {
  sys::Result<std::shared_ptr<desk::Window>> dup = sys::error(""), empty = sys::error("");
  auto app = desk::App::Builder(zelto::e2e::shell_context())
                 .set_setup([&](desk::App& app) -> sys::Result<void> {
                   auto w = app.create_window(local_window("main"));
                   dup = app.create_window(local_window("main"));
                   empty = app.create_window(local_window(""));
                   app.request_exit(0);
                   return {};
                 })
                 .build();
  ASSERT_TRUE(app);
  (*app)->run();
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "a window labelled main already exists");
  EXPECT_FALSE(empty);
}

// The page calls commands whose answers come late, from other threads,
// never, or from a throwing handler, and listens to an event emitted from a
// worker thread; it reports through one last command.
TEST(App, AnswersAndEventsFromOtherThreads) {
  const char* page = R"JS(
window.addEventListener('load', async function () {
  var core = window.__ZELTO_SHELL__.core, r = {};
  async function call(cmd, args) {
    try { return {ok: true, value: await core.invoke(cmd, args || {})}; } catch (e) { return {ok: false, error: e}; }
  }
  var got = new Promise(function (res) {
    window.__ZELTO_SHELL__.event.listen('t://tick', function (e) { res(e); });
  });
  await new Promise(function (res) { setTimeout(res, 0); });
  r.late = await call('zelto_gate_open', {n: 5});
  r.dropped = await call('zelto_gate_show');
  r.threw = await call('zelto_app_ready');
  r.raw = await call('tts_stop', new Uint8Array([1, 2]));
  r.emit = await call('tts_available');
  r.event = await got;
  await call('tts_speak', r);
});
)JS";
  json report;
  std::vector<std::thread> threads;
  bool raw_body = false;
  auto app = desk::App::Builder(zelto::e2e::shell_context())
                 .set_invoke_handler([&](desk::Invoke& call) {
                   if (call.command == "zelto_gate_open") {
                     int n = (*call.args)["n"];
                     threads.emplace_back([r = call.responder, n] {
                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                       r.resolve(n * 2);
                     });
                   } else if (call.command == "zelto_gate_show") {
                     // Not answered and not kept: the last copy goes with the call.
                   } else if (call.command == "zelto_app_ready") {
                     throw std::runtime_error("handler broke");
                   } else if (call.command == "tts_stop") {
                     raw_body = !call.args.has_value();
                     call.responder.reject("command tts_stop expects JSON arguments");
                   } else if (call.command == "tts_available") {
                     desk::App* app = call.app;
                     threads.emplace_back([app] { app->emit_all("t://tick", {{"received", 1}, {"total", 2}}); });
                     call.responder.resolve(true);
                   } else if (call.command == "tts_speak") {
                     report = *call.args;
                     call.responder.resolve(nullptr);
                     call.app->request_exit(0);
                   } else {
                     return false;
                   }
                   return true;
                 })
                 .set_setup([&](desk::App& app) -> sys::Result<void> {
                   watchdog(app);
                   auto w = app.create_window(local_window("main", {page}));
                   if (!w) return sys::error(w.error());
                   return {};
                 })
                 .build();
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  for (auto& t : threads) t.join();
  EXPECT_EQ(report["late"], json({{"ok", true}, {"value", 10}}));
  EXPECT_EQ(report["dropped"], json({{"ok", false}, {"error", "command zelto_gate_show was dropped"}}));
  EXPECT_EQ(report["threw"], json({{"ok", false}, {"error", "command zelto_app_ready failed: handler broke"}}));
  EXPECT_TRUE(raw_body);
  EXPECT_EQ(report["emit"], json({{"ok", true}, {"value", true}}));
  EXPECT_EQ(report["event"], json({{"name", "t://tick"}, {"payload", {{"received", 1}, {"total", 2}}}}));
}

// Window controls as the window manager carries them out.
TEST(App, WindowControls) {
  struct Seen {
    bool decorated = true, fullscreen_on = false, fullscreen_off = false, hidden = false, resized = false;
    std::string title, url;
    desk::Size size;
  } seen;
  auto app =
      desk::App::Builder(zelto::e2e::shell_context())
          .set_setup([&](desk::App& app) -> sys::Result<void> {
            watchdog(app);
            auto r = app.create_window(local_window("main"));
            if (!r) return sys::error(r.error());
            auto w = *r;
            w->add_listener(desk::WindowEvent::resized, [&] { seen.resized = true; });
            w->set_title("Probe — title");
            seen.title = w->title();
            w->set_decorations(desk::Decorations::off);
            seen.decorated = w->is_decorated();
            w->set_decorations(desk::Decorations::on);
            poll_until([w] { return w->size().width == 640; },
                       [&, w] {
                         w->set_size({720, 500});
                         // The resize event may come after the new size reads back.
                         poll_until(
                             [&, w] {
                               return w->size() == desk::Size{720, 500} && seen.resized;
                             },
                             [&, w] {
                               seen.size = w->size();
                               w->set_fullscreen(desk::Fullscreen::on);
                               poll_until([w] { return w->is_fullscreen(); },
                                          [&, w] {
                                            seen.fullscreen_on = true;
                                            w->set_fullscreen(desk::Fullscreen::off);
                                            poll_until(
                                                [w] { return !w->is_fullscreen(); },
                                                [&, w] {
                                                  seen.fullscreen_off = true;
                                                  w->hide();
                                                  seen.hidden = !w->is_visible();
                                                  w->show();
                                                  w->navigate(desk::local_page_url("index.html?second"));
                                                  poll_until(
                                                      [w] { return w->url() == "zelto://localhost/index.html?second"; },
                                                      [&, w] {
                                                        seen.url = w->url();
                                                        w->close();
                                                      });
                                                });
                                          });
                             });
                       });
            return {};
          })
          .build();
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  EXPECT_EQ(seen.title, "Probe — title");
  EXPECT_FALSE(seen.decorated);
  EXPECT_EQ(seen.size, (desk::Size{720, 500}));
  EXPECT_TRUE(seen.resized);
  EXPECT_TRUE(seen.fullscreen_on);
  EXPECT_TRUE(seen.fullscreen_off);
  EXPECT_TRUE(seen.hidden);
  EXPECT_EQ(seen.url, "zelto://localhost/index.html?second");
}

}  // namespace
