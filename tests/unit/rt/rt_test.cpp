#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Counts the tasks that finished and how: each must end exactly once.
struct Ends {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> seen;
  void add(std::string s) {
    std::lock_guard l(mu);
    seen.push_back(std::move(s));
    cv.notify_all();
  }
  bool wait_for(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock l(mu);
    return cv.wait_for(l, limit, [&] { return seen.size() >= n; });
  }
};

// A task that waits for `what` and records its outcome, or "abandoned".
template <class Awaitable>
rt::Task<void> record(Ends& ends, Awaitable what) {
  try {
    int v = co_await std::move(what);
    ends.add(std::to_string(v) + (rt::on_worker() ? "" : " off a worker"));
  } catch (const rt::Abandoned& e) {
    ends.add(e.what());
  }
}

TEST(Runtime, BlockingPoolGrowsSoWaitersDoNotStarveEachOther) {
  rt::Runtime r(2);
  // 16 tasks whose work each waits for all others to start: only a pool that
  // grows beyond the worker count, and workers that are not held, get
  // through.
  std::atomic<int> started{0};
  Ends ends;
  for (int i = 0; i < 16; ++i)
    rt::start(record(ends, r.blocking([&, i] {
      ++started;
      while (started.load() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return i;
    })));
  ASSERT_TRUE(ends.wait_for(16));
  int sum = 0;
  for (auto& s : ends.seen) sum += std::stoi(s);
  EXPECT_EQ(sum, 120);
}

// With every worker's tasks waiting (two on slow blocking work, two on a main
// thread that is busy), a new task still runs at once: no worker is held.
TEST(Runtime, WaitingTasksHoldNoWorker) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Ends ends;
  {
    rt::Runtime r(2);
    auto slow = [] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      return 2;
    };
    auto from_main = [&r] { return r.suspend<int>([](rt::Once<int> done) { rt::post_to_main([done] { done(1); }); }); };
    for (int i = 0; i < 2; ++i) rt::start(record(ends, r.blocking(slow)));
    for (int i = 0; i < 2; ++i) rt::start(record(ends, from_main()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all four are waiting now

    const auto t0 = std::chrono::steady_clock::now();
    std::promise<void> fifth;
    r.spawn([&] { fifth.set_value(); });
    ASSERT_EQ(fifth.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_LT(ms.count(), 50);
    EXPECT_TRUE(ends.seen.empty());

    // The main thread turns again: those two go on, on workers; then the
    // slow pair. The loop never blocks: once both closures have run, nothing
    // would wake it, and their tasks may record their ends only after it
    // looked.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ends.wait_for(2, std::chrono::milliseconds(5))) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the main thread's two did not go on";
      g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_TRUE(ends.wait_for(4));
  }
  g_main_loop_unref(loop);
  std::sort(ends.seen.begin(), ends.seen.end());
  EXPECT_EQ(ends.seen, (std::vector<std::string>{"1", "1", "2", "2"}));
}

TEST(Runtime, AWaitWithoutAResultIsAbandoned) {
  rt::Runtime r(2);
  Ends ends;
  rt::start(record(ends, r.blocking([]() -> int { throw std::runtime_error("boom"); })));
  rt::start(record(ends, r.suspend<int>([](rt::Once<int>) {})));  // dropped uncalled
  rt::start(record(ends, r.suspend<int>([](rt::Once<int> done) {
    done(7);
    done(8);  // later calls are ignored
  })));
  ASSERT_TRUE(ends.wait_for(3));
  std::sort(ends.seen.begin(), ends.seen.end());
  EXPECT_EQ(ends.seen, (std::vector<std::string>{"7", "the task was abandoned before it finished",
                                                 "the task was abandoned before it finished"}));
}

// A runtime that goes while tasks wait: each ends exactly once, the ones
// whose work finishes after the workers have gone with Abandoned.
TEST(Runtime, ShutDownWithWorkPendingEndsEachTaskOnce) {
  Ends ends;
  std::atomic<int> work_done{0};
  {
    rt::Runtime r(2);
    for (int i = 0; i < 6; ++i)
      rt::start(record(ends, r.blocking([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ++work_done;
        return 1;
      })));
  }  // the destructor waits for the blocking work
  EXPECT_EQ(work_done.load(), 6);
  ASSERT_EQ(ends.seen.size(), 6u);
  for (auto& s : ends.seen) EXPECT_EQ(s, "the task was abandoned before it finished");
}

TEST(Runtime, TaskResultsAndErrorsReachTheAwaiter) {
  rt::Runtime r(2);
  auto inner = [&r](bool fail) -> rt::Task<int> {
    int v = co_await r.blocking([] { return 20; });
    if (fail) throw std::runtime_error("inner failed");
    co_return v + 1;
  };
  EXPECT_EQ(rt::block_on(inner(false)), 21);
  EXPECT_THROW(rt::block_on(inner(true)), std::runtime_error);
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
  guint guard = g_timeout_add_seconds(
      10,
      [](gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_source_remove(guard);
  g_main_loop_unref(loop);

  EXPECT_FALSE(inline_run);
  EXPECT_EQ(ran.load(), 9);
  EXPECT_EQ(seen, std::set<std::thread::id>{main_id});
}
