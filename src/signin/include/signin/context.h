// The shell's side of a shared sign-in context: its identity and, in a test
// build, the loopback platform's proxy and CA.
#pragma once

#include <string>

#include "shared_signin/signin.h"

namespace zelto::signin {

// Built afresh at each call: the test build's ZELTO_TEST_PROXY and
// ZELTO_TEST_CA are read anew, as each test sets its own.
shared_signin::SigninSettings signin_settings();
// shared_signin::make_context with signin_settings().
shared_signin::SigninContext signin_context(std::string dir);
shared_signin::SigninContext signin_context();

}  // namespace zelto::signin
