// The per-user sign-in directory, its device lock and the sign-out stamp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sys/result.h"

namespace shared_signin {

// ZELTO_SIGNIN_DIR when set and not empty; otherwise XDG_RUNTIME_DIR (or the
// temporary directory) joined with "zelto-signin-" + 8 hex digits of HOME's
// hash. Read anew at each call; creates nothing.
std::string signin_dir();

// Ok when `dir` is a real directory (not a symbolic link) owned by the
// effective user. Another local user can create the predictable name in a
// shared temporary directory first; such a directory is never used.
sys::Result<void> check_signin_dir(const std::string& dir);

// A held device lock. While held, a thread keeps the lock file's
// modification time fresh so that no other copy takes it as stale.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&&) noexcept;
  DeviceLock& operator=(DeviceLock&&) noexcept;
  ~DeviceLock();  // releases

  // Deletes the lock file if it is still this holder's file; errors are
  // ignored; a second call does nothing.
  void release();
  bool held() const;
  const std::string& path() const;

  struct Impl;
  explicit DeviceLock(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> m;
};

struct LockAttempt {
  std::optional<DeviceLock> lock;  // set when taken
  bool busy = false;               // held by another for the whole wait
  std::string error;               // any other failure (callers report "busy" for both)
  explicit operator bool() const { return lock.has_value(); }
};

// Creates `dir` (0777 under the umask), checks it, sets it to 0700, then tries
// to create "device.lock" exclusively every 40 ms until `wait` has passed.
// A lock file more than 20 s old is stale and removed.
LockAttempt lock_device(const std::string& dir, std::chrono::milliseconds wait);

// "signed-out-at" of `dir`; 0 when missing, unreadable, unsafe or malformed.
int64_t read_signed_out_at(const std::string& dir);
// The stamp text's value: optional sign, decimal digits, white space around.
std::optional<int64_t> parse_stamp(std::string_view text);
// Writes max(now_millis, current + 1) atomically; call with the lock held.
// Returns the value written, or nullopt when it could not be written.
std::optional<int64_t> write_signed_out_stamp(const std::string& dir);

}  // namespace shared_signin
