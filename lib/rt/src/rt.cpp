#include "rt/rt.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rt {
namespace {

// Runs a task and keeps an escaping exception from ending the process
// silently in a pool thread: it is reported and the thread goes on.
void run_guarded(std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task failed\n");
  }
}

thread_local bool t_worker = false;

// The driver of a detached task: starts at once, frees its frame at the end.
struct Detached {
  struct promise_type {
    Detached get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {
      try {
        throw;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "task failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "task failed\n");
      }
    }
  };
};

Detached drive(Task<void> task) { co_await std::move(task); }

}  // namespace

void start(Task<void> task) { drive(std::move(task)); }

bool on_worker() { return t_worker; }

struct Runtime::Impl {
  std::mutex mu;
  std::condition_variable cv;       // workers
  std::condition_variable bcv;      // blocking pool
  std::condition_variable done_cv;  // blocking threads leaving
  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void()>> blocking;
  std::vector<std::thread> workers;
  unsigned blocking_threads = 0;
  unsigned blocking_idle = 0;
  // Workers that still take tasks; 0 once the last has left, after which
  // nothing is queued for them any more.
  unsigned live_workers = 0;
  bool stopping = false;

  void worker_loop() {
    t_worker = true;
    std::unique_lock lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return stopping || !tasks.empty(); });
      if (tasks.empty()) {
        --live_workers;
        return;
      }
      auto f = std::move(tasks.front());
      tasks.pop_front();
      lk.unlock();
      run_guarded(f);
      // Released unlocked: dropping a closure may resume a task, which
      // queues it here.
      f = nullptr;
      lk.lock();
    }
  }

  // Blocking threads are detached; they leave after 10 s without work, or
  // when the runtime stops and the queue is empty.
  void blocking_loop() {
    std::unique_lock lk(mu);
    for (;;) {
      ++blocking_idle;
      bool got = bcv.wait_for(lk, std::chrono::seconds(10), [&] { return stopping || !blocking.empty(); });
      --blocking_idle;
      if (!got || blocking.empty()) break;
      auto f = std::move(blocking.front());
      blocking.pop_front();
      lk.unlock();
      run_guarded(f);
      f = nullptr;  // unlocked, as for the workers
      lk.lock();
    }
    --blocking_threads;
    done_cv.notify_all();
  }
};

Runtime::Runtime(unsigned workers) : m(std::make_unique<Impl>()) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  m->live_workers = workers;
  for (unsigned i = 0; i < workers; ++i) m->workers.emplace_back([this] { m->worker_loop(); });
}

Runtime::~Runtime() {
  {
    std::lock_guard lk(m->mu);
    m->stopping = true;
  }
  m->cv.notify_all();
  m->bcv.notify_all();
  for (auto& t : m->workers) t.join();
  std::unique_lock lk(m->mu);
  m->done_cv.wait(lk, [&] { return m->blocking_threads == 0; });
}

void Runtime::spawn(std::function<void()> task) { (void)try_spawn(task); }

bool Runtime::try_spawn(std::function<void()>& task) {
  {
    std::lock_guard lk(m->mu);
    if (m->live_workers == 0) return false;
    m->tasks.push_back(std::move(task));
  }
  m->cv.notify_one();
  return true;
}

void Runtime::spawn_blocking(std::function<void()> work) {
  std::function<void()> dropped;
  {
    std::lock_guard lk(m->mu);
    m->blocking.push_back(std::move(work));
    if (m->blocking_idle >= m->blocking.size()) {
      m->bcv.notify_one();
      return;
    }
    try {
      std::thread([this] { m->blocking_loop(); }).detach();
      ++m->blocking_threads;
      return;
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "cannot start a blocking thread: %s\n", e.what());
    }
    // No thread for it: threads that are busy now may still take it, unless
    // there are none.
    if (m->blocking_threads > 0) return;
    dropped = std::move(m->blocking.back());
    m->blocking.pop_back();
  }
  // Dropped outside the lock: its destruction may resume a task.
}

unsigned Runtime::worker_count() const { return static_cast<unsigned>(m->workers.size()); }

namespace {
std::mutex g_global_mu;
Runtime* g_global = nullptr;
unsigned g_global_workers = 0;
}  // namespace

Runtime& global() {
  std::lock_guard lk(g_global_mu);
  // Never destroyed: tasks may still run while the process exits.
  if (!g_global) g_global = new Runtime(g_global_workers);
  return *g_global;
}

bool set_global_workers(unsigned workers) {
  std::lock_guard lk(g_global_mu);
  if (g_global) return false;
  g_global_workers = workers;
  return true;
}

void post_to_main(std::function<void()> fn) {
  auto* p = new std::function<void()>(std::move(fn));
  // Always through an idle source, never inline: a caller on the main thread
  // must not be re-entered.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        run_guarded(*static_cast<std::function<void()>*>(d));
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

}  // namespace rt
