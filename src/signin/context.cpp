/*
 * Builds the settings and context that the sign-in code passes to shared_signin, taking the
 * service address, vault name and product identity from the application's settings. Both
 * signin_context overloads go through signin_settings, so they differ only in whether the caller
 * names the directory.
 */
#include "signin/context.h"

#include <fstream>
#include <sstream>

#include "sys/sys.h"
#include "zelto/settings.h"

namespace zelto::signin {
namespace ss = shared_signin;

ss::SigninSettings signin_settings() {
  ss::SigninSettings s;
  s.api_base = zelto::settings::api_base;
  s.vault_service = zelto::settings::signin_service;
  s.application = zelto::settings::identifier;
  s.product = std::string(zelto::settings::product_name) + " " + zelto::settings::version;
#if ZELTO_TESTING
  // The test build's contract: a loopback proxy and a test CA, never in a release.
  if (auto p = sys::get_env("ZELTO_TEST_PROXY"); p && !p->empty()) s.http.proxy = *p;
  if (auto ca = sys::get_env("ZELTO_TEST_CA"); ca && !ca->empty()) {
    std::ifstream in(*ca, std::ios::binary);
    // Inside this block the stream hides the namespace alias ss.
    std::stringstream ss;
    ss << in.rdbuf();
    s.http.extra_ca_pem = ss.str();
  }
#endif
  return s;
}

ss::SigninContext signin_context(std::string dir) { return ss::make_context(signin_settings(), std::move(dir)); }

ss::SigninContext signin_context() { return ss::make_context(signin_settings()); }

}  // namespace zelto::signin
