#include "main_loop.h"

#include <glib.h>

#include <atomic>
#include <exception>
#include <thread>

#include "desk/desk.h"

namespace desk {

namespace {

std::atomic<std::thread::id> g_main_thread{};

gboolean run_once_cb(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (const std::exception& e) {
    g_warning("main-thread closure failed: %s", e.what());
  } catch (...) {
    g_warning("main-thread closure failed");
  }
  return G_SOURCE_REMOVE;
}

void delete_fn_cb(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void invoke_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  post_to_main_later(std::move(fn));
}

void post_to_main_later(std::function<void()> fn) {
  auto* p = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once_cb, p, delete_fn_cb);
}

}  // namespace desk
