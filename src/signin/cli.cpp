// The two command-line modes: print the shared sign-in's state, or sign out
// everywhere. They act whatever ZELTO_SHARED_SIGNIN says.
#include <cstdio>

#include "shared_signin/shared_signin.h"
#include "signin/context.h"
#include "signin/signin.h"

namespace zelto::signin {
namespace ss = shared_signin;

int run_cli_mode(CliMode mode) {
  ss::SigninContext ctx = signin_context();
  if (mode == CliMode::state) {
    const bool signed_in = ss::load_shared_record(ctx).kind == ss::LoadedRecord::Kind::record;
    std::fputs(signed_in ? "shared sign-in: signed in\n" : "shared sign-in: signed out\n", stdout);
    return 0;
  }
  auto r = ss::sign_out_everywhere(ctx);
  if (!r) {
    std::fprintf(stderr, "shared sign-in: sign-out failed (%s)\n", r.error().word().c_str());
    return 2;
  }
  std::fputs(r.value() ? "shared sign-in: signed out (record removed)\n" : "shared sign-in: signed out (no record)\n",
             stdout);
  return 0;
}

}  // namespace zelto::signin
