/*
 * Remembers one thread's id and compares callers with it; until mark_main_thread has run no thread
 * matches, so every closure is posted.
 */
#include "main_loop.h"

#include <atomic>
#include <thread>

#include "rt/rt.h"

namespace desk {

namespace {

std::atomic<std::thread::id> g_main_thread{};

}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void invoke_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  rt::post_to_main(std::move(fn));
}

}  // namespace desk
