// The settings these tests give the library: the names the shell gives it
// (so that the stored forms checked here are the shell's), and the test
// platform's proxy and CA from ZELTO_TEST_PROXY / ZELTO_TEST_CA when set.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "shared_signin/signin.h"

namespace signin_test {

inline shared_signin::SigninSettings signin_settings() {
  shared_signin::SigninSettings s;
  s.api_base = "https://app.zelto.io";
  s.vault_service = "io.zelto.desktop.signin";
  s.application = "io.zelto.desktop.sorvel";
  s.product = "Zelto-sorvel 1.1.0";
  if (const char* p = std::getenv("ZELTO_TEST_PROXY"); p && *p) s.http.proxy = p;
  if (const char* ca = std::getenv("ZELTO_TEST_CA"); ca && *ca) {
    std::ifstream in(ca, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    s.http.extra_ca_pem = ss.str();
  }
  return s;
}

inline shared_signin::SigninContext signin_context(std::string dir = "/nonexistent-unused") {
  return shared_signin::make_context(signin_settings(), std::move(dir));
}

}  // namespace signin_test
