// Async runtime: a fixed worker pool for tasks, a growable blocking pool for
// work that waits (D-Bus, HTTP, files, child programs), and posting closures
// to the GLib main context. All functions may be called from any thread.
//
// A task never holds a worker while it waits. Tasks are coroutines (Task<T>):
// `co_await runtime.blocking(work)` runs `work` on the blocking pool and
// resumes the task on a worker when it is done; `co_await suspend<T>(start)`
// does the same for any other source of a result (the main thread, a
// callback), which hands its value to a Once<T>.
#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace rt {

class Runtime;

// Thrown at a co_await whose result will never come: the work was given up
// (it threw, its closure was dropped unrun, or the runtime stopped before the
// task could go on).
struct Abandoned : std::exception {
  const char* what() const noexcept override { return "the task was abandoned before it finished"; }
};

// A one-shot channel to a continuation: the first call delivers its value;
// when the last copy goes without a call, the continuation gets nullopt.
// Copyable, any thread; the continuation runs on the thread that delivers
// (or drops the last copy), so it should only hand the value on.
template <class T>
class Once {
 public:
  using Then = std::function<void(std::optional<T>)>;
  explicit Once(Then then) : m(std::make_shared<State>(std::move(then))) {}
  void operator()(T value) const { m->fire(std::move(value)); }

 private:
  struct State {
    explicit State(Then t) : then(std::move(t)) {}
    ~State() { fire(std::nullopt); }
    void fire(std::optional<T> v) {
      if (fired.exchange(true)) return;
      Then t = std::move(then);
      try {
        t(std::move(v));
      } catch (...) {}
    }
    Then then;
    std::atomic<bool> fired{false};
  };
  std::shared_ptr<State> m;
};

namespace detail {

template <class T>
struct TaskResult {
  std::optional<T> value;
  std::exception_ptr error;
  void return_value(T v) { value.emplace(std::move(v)); }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct TaskResult<void> {
  std::exception_ptr error;
  void return_void() {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

// A coroutine that starts when awaited (or handed to start()/block_on()) and
// resumes its awaiter when it ends. Move-only; owns its frame.
template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::TaskResult<T> {
    std::coroutine_handle<> continuation;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct Final {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
          auto c = h.promise().continuation;
          return c ? c : std::noop_coroutine();
        }
        void await_resume() noexcept {}
      };
      return Final{};
    }
    void unhandled_exception() { this->error = std::current_exception(); }
  };

  Task(Task&& o) noexcept : m_h(std::exchange(o.m_h, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (m_h) m_h.destroy();
      m_h = std::exchange(o.m_h, {});
    }
    return *this;
  }
  ~Task() {
    if (m_h) m_h.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
    m_h.promise().continuation = awaiter;
    return m_h;
  }
  T await_resume() { return m_h.promise().take(); }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : m_h(h) {}
  std::coroutine_handle<promise_type> m_h;
};

// Runs `task` detached, on the calling thread until its first suspension;
// its frame goes when it ends. An exception that escapes it is reported on
// standard error.
void start(Task<void> task);

// Runs `task` to its end and answers its result, waiting on the calling
// thread. For threads outside the runtime (tests, plain threads); on a
// worker it aborts, since a waiting worker is what this runtime rules out.
template <class T>
T block_on(Task<T> task);

// True on a worker thread of any runtime.
bool on_worker();

class Runtime {
 public:
  // `workers` = 0: one per core, at least 2.
  explicit Runtime(unsigned workers = 0);
  // Finishes queued tasks and joins the workers, then waits for the work on
  // the blocking pool. A task whose wait ends after its workers have gone is
  // resumed with Abandoned, so each one ends exactly once.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread; detached (nobody awaits it). Dropped
  // unrun once the workers have gone.
  void spawn(std::function<void()> task);
  // Runs `work` on the blocking pool (grows as needed, idle threads expire).
  // Work that no thread can take is dropped unrun.
  void spawn_blocking(std::function<void()> work);

  // Awaitable: moves the awaiting task to one of this runtime's workers.
  // Throws Abandoned when the workers have gone.
  auto on_worker();

  // Awaitable: `start(once)` runs at once (on the awaiting thread); whoever
  // calls `once(value)`, on any thread, resumes the task with that value on a
  // worker. Throws Abandoned when the last copy of `once` goes uncalled or
  // the workers have gone.
  template <class T, class Start>
  auto suspend(Start start);

  // Awaitable: runs `work` on the blocking pool and resumes the task on a
  // worker with its result. Throws Abandoned when the work threw or was
  // dropped.
  template <class F>
  auto blocking(F work);

  unsigned worker_count() const;

  // Hands `resume` to a worker; false when the workers have gone (then
  // nothing was queued).
  bool try_spawn(std::function<void()>& resume);

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

// The process-wide runtime, created on first use.
Runtime& global();
// Sets the worker count the process-wide runtime will be created with;
// false (and no effect) once it exists. For start-up code.
bool set_global_workers(unsigned workers);

// Runs `fn` later on the default GLib main context (the GTK main thread),
// never inline.
void post_to_main(std::function<void()> fn);

// ---- implementation --------------------------------------------------------

namespace detail {

// Resumes `h` on a worker of `r`, or here with `abandoned` set when the
// workers have gone.
inline void resume_on(Runtime& r, std::coroutine_handle<> h, bool& abandoned) {
  std::function<void()> f = [h] { h.resume(); };
  if (r.try_spawn(f)) return;
  abandoned = true;
  h.resume();
}

template <class T, class Start>
struct Suspend {
  Runtime& runtime;
  Start start;
  std::optional<T> result;
  bool abandoned = false;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    // The task may resume (and this frame go) before `start` returns, so it
    // runs from here rather than from the frame.
    Start s = std::move(start);
    s(Once<T>([this, h](std::optional<T> v) {
      result = std::move(v);
      resume_on(runtime, h, abandoned);
    }));
  }
  T await_resume() {
    if (abandoned || !result) throw Abandoned();
    return std::move(*result);
  }
};

struct ToWorker {
  Runtime& runtime;
  bool abandoned = false;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { resume_on(runtime, h, abandoned); }
  void await_resume() const {
    if (abandoned) throw Abandoned();
  }
};

}  // namespace detail

inline auto Runtime::on_worker() { return detail::ToWorker{*this}; }

template <class T, class Start>
auto Runtime::suspend(Start start) {
  return detail::Suspend<T, Start>{*this, std::move(start), std::nullopt};
}

template <class F>
auto Runtime::blocking(F work) {
  using R = decltype(work());
  return suspend<R>([this, work = std::move(work)](Once<R> done) mutable {
    spawn_blocking([work = std::move(work), done]() mutable { done(work()); });
  });
}

template <class T>
T block_on(Task<T> task) {
  if (on_worker()) std::terminate();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  auto outcome = std::make_shared<detail::TaskResult<T>>();
  auto run = [](Task<T> t, std::shared_ptr<detail::TaskResult<T>> out,
                std::shared_ptr<std::promise<void>> p) -> Task<void> {
    try {
      if constexpr (std::is_void_v<T>) co_await std::move(t);
      else out->value.emplace(co_await std::move(t));
    } catch (...) {
      out->error = std::current_exception();
    }
    p->set_value();
  };
  start(run(std::move(task), outcome, done));
  finished.wait();
  return outcome->take();
}

}  // namespace rt
