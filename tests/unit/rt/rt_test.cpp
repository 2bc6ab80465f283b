#include <glib.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "rt/rt.h"

TEST(Runtime, WorkersRunEveryTaskAndShutDownCleanly) {
  std::atomic<int> n{0};
  {
    rt::Runtime r(4);
    EXPECT_EQ(r.worker_count(), 4u);
    for (int i = 0; i < 1000; ++i) r.spawn([&] { ++n; });
  }  // the destructor finishes queued work
  EXPECT_EQ(n.load(), 1000);
}

TEST(Runtime, BlockingPoolGrowsSoWaitersDoNotStarveEachOther) {
  rt::Runtime r(2);
  // 16 jobs that each wait for all others to start: only a pool that grows
  // beyond the worker count gets through.
  std::atomic<int> started{0};
  std::vector<std::future<int>> fs;
  for (int i = 0; i < 16; ++i)
    fs.push_back(r.blocking([&, i] {
      ++started;
      while (started.load() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return i;
    }));
  int sum = 0;
  for (auto& f : fs) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    sum += f.get();
  }
  EXPECT_EQ(sum, 120);
}

TEST(Runtime, ThrowingTaskDoesNotKillTheWorker) {
  rt::Runtime r(1);
  r.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> p;
  r.spawn([&] { p.set_value(); });
  EXPECT_EQ(p.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(PostToMain, RunsOnTheMainLoopThreadNeverInline) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto main_id = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::set<std::thread::id> seen;
  bool inline_run = false;

  // From the main thread itself: queued, not run inside the call.
  rt::post_to_main([&] {
    seen.insert(std::this_thread::get_id());
    ++ran;
  });
  inline_run = ran.load() != 0;

  // From worker threads.
  for (int i = 0; i < 8; ++i)
    rt::global().spawn([&] {
      rt::post_to_main([&] {
        seen.insert(std::this_thread::get_id());
        if (++ran == 9) g_main_loop_quit(loop);
      });
    });
  guint guard = g_timeout_add_seconds(10, [](gpointer l) {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_source_remove(guard);
  g_main_loop_unref(loop);

  EXPECT_FALSE(inline_run);
  EXPECT_EQ(ran.load(), 9);
  EXPECT_EQ(seen, std::set<std::thread::id>{main_id});
}

TEST(Runtime, AwaitBlockingAnswersLostWhenNoResultComes) {
  rt::Runtime r(1);
  EXPECT_EQ(r.await_blocking([] { return 7; }, -1), 7);
  EXPECT_EQ(r.await_blocking([]() -> int { throw std::runtime_error("boom"); }, -1), -1);
}
