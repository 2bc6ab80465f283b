// The start hand-off beside the making of the main window. Without the shared
// sign-in commands in the build it only honours the switch, so a shell with
// sign-in off logs as it will then.
#include <pthread.h>

#include <cstdio>

#include "setup.h"
#include "sys/sys.h"
#if ZELTO_HAVE_SIGNIN
#include "secret/secret.h"
#include "signin/signin.h"
#endif

namespace zelto {

namespace {

#if ZELTO_HAVE_SIGNIN
std::optional<std::string> run_handoff(const std::string& start_address) {
  return signin::start_handoff(start_address, signin::open_handoff_vault());
}
#else
std::string trim_ascii(std::string s) {
  const char* ws = " \t\n\v\f\r";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::optional<std::string> run_handoff(const std::string&) {
  auto v = sys::get_env("ZELTO_SHARED_SIGNIN");
  if (v && trim_ascii(*v) == "0") {
    std::fputs("[zelto-signin] start: off\n", stderr);
    std::fflush(stderr);
  }
  return std::nullopt;
}
#endif

}  // namespace

void StartHandoff::begin(std::string start_address) {
#if ZELTO_HAVE_SIGNIN
  // Before the thread that opens the Secret Service, while the main thread
  // goes on to start its own D-Bus connection.
  secret::init_types();
#endif
  std::promise<std::optional<std::string>> answer;
  m_answer = answer.get_future();
  m_thread = std::thread([answer = std::move(answer), start_address = std::move(start_address)]() mutable {
    try {
      answer.set_value(run_handoff(start_address));
    } catch (...) {
      answer.set_exception(std::current_exception());
    }
  });
  pthread_setname_np(m_thread.native_handle(), "zelto-handoff");
#if ZELTO_HAVE_SIGNIN
  // The certificates take longer to load than the session to open and the
  // lock to be taken: loaded beside them, they are ready for the first request.
  m_trust = std::thread(signin::preload_signin_trust);
#endif
}

bool StartHandoff::answered() const {
  return m_answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::optional<std::string> StartHandoff::take() {
  m_answer.wait();
  if (m_thread.joinable()) m_thread.join();
  // The certificates may still be loading (there was no record to renew):
  // the window's first load does not wait for them.
  return m_answer.get();
}

StartHandoff::~StartHandoff() {
  if (m_thread.joinable()) m_thread.join();
  if (m_trust.joinable()) m_trust.join();
}

}  // namespace zelto
