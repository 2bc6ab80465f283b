// The sign-out watch on the main window: a check whenever it gains focus and
// a watcher thread that looks every 1.5 s. Both bring the window back to the
// start address when another copy (or another of the platform's desktop
// applications) has signed out.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "desk/on_main.h"
#include "shared_signin/shared_signin.h"
#include "signin/signin.h"
#include "url/url.h"

namespace zelto::signin {
namespace ss = shared_signin;

namespace {

constexpr auto watch_interval = std::chrono::milliseconds(1500);

bool readable(const desk::WindowRef& ref) {
  auto w = ref.lock();
  return w && w->is_open() && !w->url().empty();
}

// The parsed address to load, or "" when it does not parse.
std::string load_target(const std::string& address) {
  auto u = url::parse(address);
  return u ? u->href() : std::string();
}

// Runs on the main thread (focus check): the load is started from the
// clear's completion, never waited for here.
class MainThreadView : public ss::SignoutView {
 public:
  explicit MainThreadView(desk::WindowRef ref) : m_ref(std::move(ref)) {}
  bool can_read_address() override { return readable(m_ref); }
  // The clear is started together with the load, in navigate().
  void clear_browsing_data() override {}
  Navigation navigate(const std::string& address) override {
    std::string target = load_target(address);
    const bool open = readable(m_ref);
    clear_then_navigate(m_ref, target);
    if (target.empty()) return Navigation::not_an_address;
    return open ? Navigation::accepted : Navigation::refused;
  }

 private:
  desk::WindowRef m_ref;
};

// Runs on the watcher thread, a plain thread of its own (never a runtime
// worker), which may wait: every window operation is handed to the main
// thread and waited for. No answer (the loop has ended) counts as "gone".
class WatcherView : public ss::SignoutView {
 public:
  WatcherView(desk::App& app, desk::WindowRef ref) : m_app(app), m_ref(std::move(ref)) {}

  bool can_read_address() override {
    return wait_on_main(m_app, [ref = m_ref] { return readable(ref); });
  }
  void clear_browsing_data() override {}  // with the load, as above
  Navigation navigate(const std::string& address) override {
    std::string target = load_target(address);
    const bool accepted = wait_on_main(m_app, [ref = m_ref, target](rt::Once<bool> done) {
      clear_then_navigate(ref, target, [done](bool accepted) { done(accepted); });
    });
    if (target.empty()) return Navigation::not_an_address;
    return accepted ? Navigation::accepted : Navigation::refused;
  }

 private:
  template <class Work>
  static bool wait_on_main(desk::App& app, Work work) {
    auto p = std::make_shared<std::promise<bool>>();
    auto f = p->get_future();
    desk::on_main_then<bool>(app, std::move(work),
                             rt::Once<bool>([p](std::optional<bool> v) { p->set_value(v.value_or(false)); }));
    return f.get();
  }
  desk::App& m_app;
  desk::WindowRef m_ref;
};

void signout_watch_loop(desk::App& app, desk::WindowRef ref, std::string start_address) {
  // Named so that a look at the process shows whether it runs.
  pthread_setname_np(pthread_self(), watcher_thread_name);
  WatcherView view(app, std::move(ref));
  do {
    std::this_thread::sleep_for(watch_interval);
  } while (ss::check_signed_out_elsewhere(view, start_address));
}

}  // namespace

void install_signout_watch(desk::App& app, desk::Window& main, const std::string& start_address) {
  if (!ss::shared_signin_enabled()) return;
  desk::WindowRef ref = main.ref();
  main.add_listener(desk::WindowEvent::focused, [ref, start_address] {
    MainThreadView view(ref);
    (void)ss::check_signed_out_elsewhere(view, start_address);
  });
  try {
    std::thread(signout_watch_loop, std::ref(app), ref, start_address).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::abort();
  }
}

}  // namespace zelto::signin
