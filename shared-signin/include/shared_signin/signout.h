// Sign-out everywhere and the signed-out-elsewhere check.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "shared_signin/outcome.h"
#include "shared_signin/signin.h"

namespace shared_signin {

// The process-wide last seen sign-out stamp (Unix ms, initially 0). Store by
// exchange().
std::atomic<int64_t>& last_seen_signout();

// Lock, read the record, revoke its refresh token (outcome ignored), delete the
// entry, raise the stamp, release. Ok: whether a record existed. Errors:
// busy or no-vault.
Outcome<bool, SigninError> sign_out_everywhere(SigninContext& ctx);

// The web view that check_signed_out_elsewhere acts on, supplied by the shell.
// Called from the thread that runs the check.
class SignoutView {
 public:
  enum class Navigation : uint8_t { accepted, refused, not_an_address };
  virtual ~SignoutView() = default;
  // Whether the view's current address can be read (the view still exists).
  virtual bool can_read_address() = 0;
  // Clears all website data; failures are ignored.
  virtual void clear_browsing_data() = 0;
  // Parses `address` as a URL and, when it parses, asks the view to load it.
  virtual Navigation navigate(const std::string& address) = 0;
};

// Reads the stamp of signin_dir() now; when newer than last_seen_signout:
// records it, logs, clears the view and sends it to `start_address`. Returns
// whether the view can still be reached (false also for a refused navigation).
bool check_signed_out_elsewhere(SignoutView& view, const std::string& start_address);

}  // namespace shared_signin
