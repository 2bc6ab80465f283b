// The start hand-off. Without the shared sign-in commands in the build it
// only honours the switch, so a shell with sign-in off logs as it will then.
#include <cstdio>

#include "setup.h"
#include "sys/sys.h"
#if ZELTO_HAVE_SIGNIN
#include "signin/signin.h"
#endif

namespace zelto {

#if ZELTO_HAVE_SIGNIN
std::optional<std::string> run_start_handoff(const std::string& start_address) {
  return signin::start_handoff(start_address);
}
#else

namespace {

std::string trim_ascii(std::string s) {
  const char* ws = " \t\n\v\f\r";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<std::string> run_start_handoff(const std::string&) {
  auto v = sys::get_env("ZELTO_SHARED_SIGNIN");
  if (v && trim_ascii(*v) == "0") {
    std::fputs("[zelto-signin] start: off\n", stderr);
    std::fflush(stderr);
  }
  return std::nullopt;
}
#endif

}  // namespace zelto
