// The window commands inside a real application under the display (run in
// scripts/test-session): the toolkit's own view of each operation, calls
// from worker threads and from the main thread, a window that closed before
// its call ran, and building and reusing further windows.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "desk/desk.h"
#include "desk/on_main.h"
#include "shell/open_window.h"
#include "shell/window_ctl.h"
#include "shell_context.h"

namespace {

using nlohmann::json;
using namespace zelto::shell;
using std::nullopt;

desk::AppContext context() {
  desk::AppContext d = zelto::e2e::shell_context();
  // Pages load through a closed loopback port: nothing leaves the machine.
#if DESK_TEST_NETWORK
  d.test_proxy = "127.0.0.1:9";
#else
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  unsetenv("no_proxy");
#endif
  return d;
}

desk::WindowSettings local_window(std::string label) {
  desk::WindowSettings s;
  s.label = std::move(label);
  s.inner_size = {640, 480};
  return s;
}

// Runs `fn` on the main thread and waits for it here (a plain thread).
void on_main_and_wait(desk::App& app, std::function<sys::Result<json>()> fn) {
  auto p = std::make_shared<std::promise<void>>();
  auto f = p->get_future();
  desk::on_main_then<bool>(
      app, [fn] { return fn().ok(); }, rt::Once<bool>([p](std::optional<bool>) { p->set_value(); }));
  f.wait();
}

// The command tasks, run to their end from this thread.
sys::Result<json> ctl(desk::App& app, desk::WindowRef ref, const std::string& op, std::optional<double> width,
                      std::optional<double> height) {
  return rt::block_on(window_ctl(app, ref, op, width, height));
}
sys::Result<json> open_further(desk::App& app, const std::string& url, std::optional<double> width,
                               std::optional<double> height, std::optional<std::string> label,
                               std::optional<std::string> title) {
  return rt::block_on(open_window(app, url, width, height, std::move(label), std::move(title)));
}

// Asks the main thread until `pred` holds there (at most 15 s).
bool wait_on_main(desk::App& app, std::function<bool()> pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    bool ok = false;
    on_main_and_wait(app, [&]() -> sys::Result<json> {
      ok = pred();
      return json(nullptr);
    });
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Runs `body` on a worker thread once the loop runs; the loop ends after it.
int run_app(std::function<void(desk::App&)> setup_on_main, std::function<void(desk::App&)> body) {
  std::thread worker;
  auto app = desk::App::Builder(context())
                 .set_setup([&](desk::App& app) -> sys::Result<void> {
                   setup_on_main(app);
                   worker = std::thread([&app, &body] {
                     body(app);
                     app.request_exit(0);
                   });
                   return {};
                 })
                 .build();
  EXPECT_TRUE(app) << (app ? "" : app.error());
  if (!app) return -1;
  int code = (*app)->run();
  worker.join();
  return code;
}

const json null_json = nullptr;

TEST(WindowCtlInApp, EachOpAsTheToolkitSeesIt) {
  desk::WindowRef ref;
  sys::Result<json> inline_answer = sys::error("not run");
  int code = run_app(
      [&](desk::App& app) {
        auto w = app.create_window(local_window("main"));
        ASSERT_TRUE(w);
        ref = (*w)->ref();
        // On the main thread the command runs at once rather than waiting
        // for a turn of the loop it holds up.
        inline_answer = ctl(app, ref, "frameless", nullopt, nullopt);
      },
      [&](desk::App& app) {
        auto state = [&](auto fn) {
          return wait_on_main(app, [&] {
            auto w = ref.lock();
            return w && fn(*w);
          });
        };
        EXPECT_TRUE(state([](desk::Window& w) { return !w.is_decorated(); }));
        EXPECT_EQ(*ctl(app, ref, "framed", nullopt, nullopt), null_json);
        EXPECT_TRUE(state([](desk::Window& w) { return w.is_decorated(); }));
        EXPECT_EQ(*ctl(app, ref, "maximize", nullopt, nullopt), null_json);
        EXPECT_TRUE(state([](desk::Window& w) { return w.is_maximized(); }));
        EXPECT_EQ(*ctl(app, ref, "fullscreen", nullopt, nullopt), null_json);
        EXPECT_TRUE(state([](desk::Window& w) { return w.is_fullscreen(); }));
        EXPECT_EQ(*ctl(app, ref, "size", 700.0, 500.0), null_json);
        EXPECT_TRUE(state([](desk::Window& w) {
          return !w.is_fullscreen() && !w.is_maximized() && w.size() == desk::Size{700, 500};
        }));
        EXPECT_EQ(ctl(app, ref, "Size", 1.0, 1.0).error(), "zelto_window_ctl: unknown op");
        EXPECT_TRUE(state([](desk::Window& w) { return w.size() == desk::Size{700, 500}; }));
        // "front" shows a hidden window as well as focusing it.
        on_main_and_wait(app, [&]() -> sys::Result<json> {
          if (auto w = ref.lock()) w->hide();
          return json(nullptr);
        });
        EXPECT_TRUE(state([](desk::Window& w) { return !w.is_visible(); }));
        EXPECT_EQ(*ctl(app, ref, "front", nullopt, nullopt), null_json);
        EXPECT_TRUE(state([](desk::Window& w) { return w.is_visible() && w.is_focused(); }));

        // Many callers at once: each answer comes back, none waits forever.
        std::vector<std::thread> callers;
        std::atomic<int> answered{0};
        for (int i = 0; i < 16; ++i)
          callers.emplace_back([&, i] {
            if (ctl(app, ref, i % 2 ? "framed" : "size", 600.0 + i, 400.0)) ++answered;
          });
        for (auto& t : callers) t.join();
        EXPECT_EQ(answered.load(), 16);

        // Closing "main" must not end the loop: the exit request that ends
        // this test has to be handled by this loop, not the next test's.
        on_main_and_wait(app, [&]() -> sys::Result<json> {
          EXPECT_TRUE(app.create_window(local_window("other")));
          return json(nullptr);
        });
        EXPECT_EQ(*ctl(app, ref, "close", nullopt, nullopt), null_json);
        EXPECT_TRUE(wait_on_main(app, [&] { return ref.expired(); }));
        // The window has gone: a known word answers that, an unknown one
        // still answers its own text.
        EXPECT_EQ(ctl(app, ref, "size", nullopt, nullopt).error(), "window not found");
        EXPECT_EQ(ctl(app, ref, "nope", nullopt, nullopt).error(), "zelto_window_ctl: unknown op");
      });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(inline_answer) << inline_answer.error();
  EXPECT_EQ(*inline_answer, null_json);
}

// Once the loop has ended nothing runs on the main thread any more: a call
// that needs it ends at once as abandoned instead of waiting for ever.
TEST(WindowCtlInApp, AfterTheLoopHasEndedACallIsAbandoned) {
  desk::WindowRef ref;
  auto app = desk::App::Builder(context())
                 .set_setup([&](desk::App& a) -> sys::Result<void> {
                   auto w = a.create_window(local_window("main"));
                   if (!w) return sys::error(w.error());
                   ref = (*w)->ref();
                   a.request_exit(0);
                   return {};
                 })
                 .build();
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  EXPECT_THROW(ctl(**app, ref, "size", nullopt, nullopt), rt::Abandoned);
  std::promise<std::optional<bool>> heard;
  desk::on_main_then<bool>(
      **app, [] { return true; }, rt::Once<bool>([&](std::optional<bool> v) { heard.set_value(v); }));
  EXPECT_EQ(heard.get_future().get(), std::nullopt);
}

TEST(OpenWindowInApp, BuildsOnceAndReusesByLabel) {
  int code = run_app([](desk::App& app) { ASSERT_TRUE(app.create_window(local_window("main"))); },
                     [](desk::App& app) {
                       auto count = [&] {
                         size_t n = 0;
                         on_main_and_wait(app, [&]() -> sys::Result<json> {
                           n = app.windows().size();
                           return json(nullptr);
                         });
                         return n;
                       };
                       // The page never loads (see context()); only the window matters.
                       const std::string url = "https://app.zelto.io/game";
                       // Racing callers with one label build one window.
                       std::vector<std::thread> callers;
                       for (int i = 0; i < 8; ++i)
                         callers.emplace_back(
                             [&] { EXPECT_TRUE(open_further(app, url, 300.0, nullopt, "zelto-battle-a b", nullopt)); });
                       for (auto& t : callers) t.join();
                       EXPECT_EQ(count(), 2u);
                       EXPECT_TRUE(open_further(app, url, nullopt, nullopt, std::string("main"), std::string("x")));
                       EXPECT_TRUE(open_further(app, url, nullopt, nullopt, nullopt, std::string("")));
                       EXPECT_EQ(count(), 3u);
                       on_main_and_wait(app, [&]() -> sys::Result<json> {
                         auto battle = app.window("zelto-battle-ab");
                         auto game = app.window("zelto-game");
                         EXPECT_TRUE(battle && game);
                         if (!battle || !game) return json(nullptr);
                         EXPECT_EQ(battle->title(), "زلتو");
                         EXPECT_EQ(game->title(), "");
                         EXPECT_EQ(app.window("main")->title(), "");  // reuse does not retitle
                         EXPECT_EQ(battle->url(), url);
                         return json(nullptr);
                       });
                       EXPECT_TRUE(wait_on_main(app, [&] {
                         auto w = app.window("zelto-battle-ab");
                         return w && w->size() == desk::Size{480, 800};
                       }));
                     });
  EXPECT_EQ(code, 0);
}

}  // namespace
