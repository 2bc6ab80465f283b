// Clearing a window's website data and then loading an address. WebKit
// clears asynchronously: a load started before the clear has finished can
// still send the old session cookies, and the sign-out would not take hold.
#include <webkit2/webkit2.h>

#include <memory>

#include "signin/signin.h"

namespace zelto::signin {
namespace {

constexpr guint clear_wait_ms = 5000;

// One clear-then-load. Whichever comes first, the clear's completion or the
// time-out, loads the address; the other finds it done.
struct Pending {
  desk::WindowRef window;
  std::string address;
  std::function<void(bool)> done;
  guint timeout_id = 0;
  bool finished = false;

  void finish() {
    if (finished) return;
    finished = true;
    if (timeout_id) g_source_remove(timeout_id);
    timeout_id = 0;
    auto w = window.lock();
    const bool open = w && w->is_open();
    if (open && !address.empty()) w->navigate(address);
    if (done) done(open);
  }
};

using PendingRef = std::shared_ptr<Pending>;

void delete_ref_cb(gpointer p) { delete static_cast<PendingRef*>(p); }

gboolean clear_timeout_cb(gpointer p) {
  auto& pending = *static_cast<PendingRef*>(p);
  pending->timeout_id = 0;  // this source ends by returning FALSE
  pending->finish();
  return G_SOURCE_REMOVE;
}

void clear_finished_cb(GObject* source, GAsyncResult* res, gpointer p) {
  std::unique_ptr<PendingRef> pending(static_cast<PendingRef*>(p));
  // A failed clear is ignored: the load goes on either way.
  webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), res, nullptr);
  (*pending)->finish();
}

}  // namespace

void clear_then_navigate(desk::WindowRef window, std::string address, std::function<void(bool)> done) {
  auto w = window.lock();
  if (!w || !w->is_open()) {
    if (done) done(false);
    return;
  }
  auto pending = std::make_shared<Pending>(Pending{window, std::move(address), std::move(done)});
  bool started = false;
  // with_webview runs at once here (main thread) while the window is open.
  w->with_webview([&](WebKitWebView* view) {
    WebKitWebContext* ctx = webkit_web_view_get_context(view);
    WebKitWebsiteDataManager* dm = ctx ? webkit_web_context_get_website_data_manager(ctx) : nullptr;
    if (!dm) return;
    pending->timeout_id =
        g_timeout_add_full(G_PRIORITY_DEFAULT, clear_wait_ms, clear_timeout_cb, new PendingRef(pending), delete_ref_cb);
    webkit_website_data_manager_clear(dm, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, clear_finished_cb,
                                      new PendingRef(pending));
    started = true;
  });
  if (!started) pending->finish();
}

}  // namespace zelto::signin
