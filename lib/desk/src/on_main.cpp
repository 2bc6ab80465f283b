#include "desk/on_main.h"

#include "impl.h"
#include "main_loop.h"

namespace desk {

void run_on_main_unless_ended(App& app, std::function<void()> fn) {
  auto queue = app.impl().hops;
  auto hop = std::make_shared<std::function<void()>>(std::move(fn));
  {
    std::lock_guard lock(queue->mu);
    if (queue->ended) return;  // `fn` goes here, unrun
    queue->pending.insert(hop);
  }
  // The queue, not the application, is held: a closure left in the default
  // context can run in a later loop, after this application has gone.
  invoke_on_main([queue, hop] {
    {
      std::lock_guard lock(queue->mu);
      if (!queue->pending.erase(hop)) return;
    }
    auto fn = std::move(*hop);
    fn();
  });
}

void App::Impl::end_hops() {
  std::set<std::shared_ptr<std::function<void()>>> left;
  {
    std::lock_guard lock(hops->mu);
    hops->ended = true;
    left.swap(hops->pending);
  }
  // Their closures stay queued in the main context; what they would run is
  // released now, so whoever waits for it hears at once.
  for (auto& h : left) *h = nullptr;
}

}  // namespace desk
