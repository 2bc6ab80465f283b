// Async runtime: a fixed worker pool for tasks, a growable blocking pool for
// work that waits (D-Bus, HTTP, files, child programs), and posting closures
// to the GLib main context. All functions may be called from any thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace rt {

class Runtime {
 public:
  // `workers` = 0: one per core, at least 2.
  explicit Runtime(unsigned workers = 0);
  ~Runtime();  // finishes queued work, joins all threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread; detached (nobody awaits it).
  void spawn(std::function<void()> task);
  // Runs `work` on the blocking pool (grows as needed, idle threads expire).
  void spawn_blocking(std::function<void()> work);

  // Runs `work` on the blocking pool and returns its result as a future.
  template <class F>
  auto blocking(F work) -> std::future<decltype(work())> {
    using R = decltype(work());
    auto p = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto f = p->get_future();
    spawn_blocking([p] { (*p)(); });
    return f;
  }

  // Runs `work` on the blocking pool and waits here for its result; `lost`
  // when none is delivered (the work threw, or the pool gave it up). For
  // worker threads, so that they never block on files, programs or the
  // network themselves.
  template <class F, class R = decltype(std::declval<F&>()())>
  R await_blocking(F work, std::type_identity_t<R> lost) {
    try {
      return blocking(std::move(work)).get();
    } catch (const std::exception&) {
      return lost;
    }
  }

  unsigned worker_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

// The process-wide runtime, created on first use.
Runtime& global();

// Runs `fn` later on the default GLib main context (the GTK main thread),
// never inline.
void post_to_main(std::function<void()> fn);

}  // namespace rt
