// Running work on the main thread and continuing with its result elsewhere:
// the one way a task or a plain thread gets something done by the toolkit.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "rt/rt.h"

namespace desk {

class App;

// Any thread: runs `fn` on the main thread (at once when called there). Once
// the application's loop has ended, `fn` is dropped unrun, and so is any
// still waiting for its turn.
void run_on_main_unless_ended(App& app, std::function<void()> fn);

// Any thread: runs `work` on the main thread and hands its result to `done`.
// `work` either returns the result, or takes the Once and calls it then or
// later (from a callback, any thread). When the loop has ended before `work`
// ran, or the Once goes uncalled, `done`'s continuation gets nullopt.
template <class R, class Work>
void on_main_then(App& app, Work work, rt::Once<R> done) {
  run_on_main_unless_ended(app, [work = std::move(work), done]() mutable {
    if constexpr (std::is_invocable_v<Work&, rt::Once<R>>) work(done);
    else done(work());
  });
}

// Awaitable for a runtime task: on_main_then, resuming the task on a worker
// with the result. Throws rt::Abandoned when no result comes.
template <class R, class Work>
auto on_main(App& app, Work work) {
  return rt::global().suspend<R>([&app, work = std::move(work)](rt::Once<R> done) mutable {
    on_main_then<R>(app, std::move(work), std::move(done));
  });
}

}  // namespace desk
