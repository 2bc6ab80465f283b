// The shell's entry: application context, command-line modes, WebKit
// environment, start address and title, then the framework's event loop.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "desk/desk.h"
#include "main/setup.h"
#include "main/start.h"
#include "rt/rt.h"
#include "shell/dispatch.h"
#include "shell/locale.h"
#include "signin/signin.h"
#include "sys/sys.h"
#include "zelto/settings.h"

namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;

void* build_context_cb(void* out) {
  *static_cast<std::optional<zelto::config::AppContext>*>(out) = zelto::config::build_app_context();
  return nullptr;
}

// The context is built on a thread of its own with a large stack, and
// nothing else happens until it exists.
zelto::config::AppContext build_context() {
  std::optional<zelto::config::AppContext> ctx;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack_size);
  pthread_t t;
  int err = pthread_create(&t, &attr, build_context_cb, &ctx);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", sys::os_error_text(err).c_str());
    std::abort();
  }
  pthread_join(t, nullptr);
  return std::move(*ctx);
}

[[noreturn]] void run_signin_mode(zelto::start::Mode mode) {
  using zelto::signin::CliMode;
  int code = zelto::signin::run_cli_mode(mode == zelto::start::Mode::signin_state ? CliMode::state : CliMode::signout);
  // Helper threads of the mode may still run: end without destructors.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

desk::AppContext desk_context(zelto::config::AppContext c) {
  desk::AppContext d;
  d.info = {c.identity.package_name, c.identity.version_text, c.identity.identifier};
  d.icon_rgba = c.icon_rgba;
  d.icon_width = zelto::config::window_icon_size;
  d.icon_height = zelto::config::window_icon_size;
  d.assets.push_back({std::string(c.asset_path), c.asset_br, std::string(c.asset_mime)});
  d.access = std::make_shared<const desk::AccessTable>(std::move(c.access));
#if ZELTO_TESTING
  d.test_proxy = sys::get_env("ZELTO_TEST_PROXY").value_or("");
  d.test_ca_file = sys::get_env("ZELTO_TEST_CA").value_or("");
#endif
  return d;
}

}  // namespace

int main(int argc, char** argv) {
#if ZELTO_TESTING
  // Test build: a runtime of a few workers shows at once whether a task
  // holds one while it waits.
  if (auto n = sys::get_env("ZELTO_TEST_WORKERS"))
    rt::set_global_workers(static_cast<unsigned>(std::strtoul(n->c_str(), nullptr, 10)));
#endif
  zelto::config::AppContext context = build_context();

  std::vector<std::string> args(argv, argv + argc);
  if (auto mode = zelto::start::choose_mode(args); mode != zelto::start::Mode::window) run_signin_mode(mode);

  zelto::start::set_env_flag_on_if_absent("WEBKIT_DISABLE_DMABUF_RENDERER");
  zelto::start::set_env_flag_on_if_absent("WEBKIT_DISABLE_COMPOSITING_MODE");

  zelto::SetupCapture capture;
  capture.start_address = zelto::start::choose_start_address(args, zelto::settings::panel_url);
  capture.title = zelto::shell::window_title();

  auto handoff = std::make_shared<zelto::StartHandoff>();
  auto app = desk::App::Builder(desk_context(std::move(context)))
                 .set_invoke_handler(zelto::dispatch_command)
                 .set_setup([capture, handoff](desk::App& a) { return zelto::setup_shell(a, capture, *handoff); })
                 .build();
  if (!app) {
    std::fprintf(stderr, "error while running zelto desktop shell: %s\n", app.error().c_str());
    std::abort();
  }
  // Runs while the loop starts and setup makes the main window.
  handoff->begin(capture.start_address);
  int code = (*app)->run();
  // The loop has ended and the exit hooks have run; tearing the toolkit
  // down would only cost time.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
