#include "shared_signin/signout.h"
#include "shared_signin/device.h"
#include "shared_signin/net.h"
#include "shared_signin/record.h"

namespace shared_signin {

std::atomic<int64_t>& last_seen_signout() {
  static std::atomic<int64_t> value{0};
  return value;
}

Outcome<bool, SigninError> sign_out_everywhere(SigninContext& ctx) {
  auto attempt = lock_device(ctx.dir, ctx.lock_wait);
  if (!attempt) return SigninError::busy();
  DeviceLock& lock = *attempt.lock;

  auto loaded = load_shared_record(ctx);
  if (loaded.kind == LoadedRecord::Kind::vault_error) {
    lock.release();
    return SigninError::no_vault();
  }
  const bool had_record = loaded.kind == LoadedRecord::Kind::record;
  // Whatever the service answers, the local sign-out goes on.
  if (had_record) logout_everywhere(ctx, loaded.record->refresh_token());
  if (!vault_delete(ctx)) {
    // The stamp stays, so no other copy clears its data for a sign-out that failed.
    lock.release();
    return SigninError::no_vault();
  }
  (void)write_signed_out_stamp(ctx.dir);
  lock.release();
  return had_record;
}

bool check_signed_out_elsewhere(SignoutView& view, const std::string& start_address) {
  const int64_t t = read_signed_out_at(signin_dir());
  if (t > last_seen_signout().load()) {
    last_seen_signout().exchange(t);
    log_line("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    view.clear_browsing_data();
    switch (view.navigate(start_address)) {
      case SignoutView::Navigation::accepted:
        return true;
      case SignoutView::Navigation::refused:
        return false;
      case SignoutView::Navigation::not_an_address:
        break;
    }
  }
  return view.can_read_address();
}

}  // namespace shared_signin
