// What the update and catalogue downloads share: a download slot, chunked
// base64 upload into a file of a private folder below the temporary
// directory, the installer file-name rule and a few name helpers.
//
// Every function runs to its end on the calling thread (any thread) and
// answers a value or the exact error text that the page receives.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sys/result.h"
#include "sys/sys.h"

namespace download {

// ---- slot -------------------------------------------------------------------

// One download stream. All its fields are guarded together by the slot's
// mutex; a holder that fails (throws) while holding it poisons the slot, and
// every later lock answers "state poisoned".
class Slot {
 public:
  struct State {
    std::optional<std::string> path;  // none: no download in progress
    uint64_t total = 0;               // announced size; 0 = unknown
    uint64_t written = 0;             // bytes appended since the last begin
    // Device and inode of the file that the last begin created: what is at
    // `path` may by now be a newer begin's file of the same name. `pin`, a
    // path-only descriptor of that file, keeps its inode number from being
    // given to a new file while the slot points to it.
    uint64_t dev = 0;
    uint64_t ino = 0;
    std::shared_ptr<const sys::Fd> pin;
  };

  class Guard {
   public:
    Guard(Guard&& o) noexcept : m_slot(o.m_slot), m_lock(std::move(o.m_lock)), m_exceptions(o.m_exceptions) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions) m_slot->m_poisoned = true;
    }
    State& state() { return m_slot->m_state; }
    State* operator->() { return &m_slot->m_state; }

   private:
    friend class Slot;
    explicit Guard(Slot& s) : m_slot(&s), m_lock(s.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
    Slot* m_slot;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // Takes the lock. Error "state poisoned" (lock released again) when an
  // earlier holder failed while holding it.
  sys::Result<Guard> lock();

 private:
  std::mutex m_mutex;
  State m_state;
  bool m_poisoned = false;
};

// ---- folders ----------------------------------------------------------------

// Creates `folder` (missing parents with mode 0777 under the umask) and checks
// that it is ours alone (see check_folder).
sys::Result<void> prepare_folder(const std::string& folder);
// `folder` must be a real directory (not a symbolic link) owned by the
// effective user; group and other write bits are removed. Anything else
// answers the EACCES text.
sys::Result<void> check_folder(const std::string& folder);

// ---- upload -----------------------------------------------------------------

// Empties the slot's download and starts a fresh file named by
// installer_file_name(filename) in `folder` (prepared first); answers its
// path (a JSON string).
sys::Result<nlohmann::json> begin(Slot& slot, const std::string& folder, const std::string& filename,
                                  std::optional<uint64_t> total);

struct Appended {
  uint64_t written;
  uint64_t total;
};
// Decodes `data` and appends it to the slot's file under the slot's lock.
// Errors: "bad base64" (before the slot is looked at), "state poisoned",
// "no download in progress", or an os error text.
sys::Result<Appended> chunk(Slot& slot, const std::string& data);

// ---- names ------------------------------------------------------------------

// The last component of `name` after "/" or "\", reduced to ASCII letters,
// digits, "-", "." and "_", without leading or trailing dots. Errors:
// "bad installer name" (empty or over 128 bytes), "unsupported installer
// kind" (not .exe, .msi, .appimage or .deb in any letter case).
sys::Result<std::string> installer_file_name(std::string_view name);

// Lenient standard-alphabet base64: tab, LF, CR and space are skipped, the
// first "=" ends the input, leftover bits are dropped. Error "bad base64".
sys::Result<std::string> decode_base64(std::string_view text);


}  // namespace download
