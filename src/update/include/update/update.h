// Page-driven downloads: the update and catalogue download slots, chunked
// base64 upload into the temporary directory, update progress, and starting
// a downloaded update followed by a delayed exit.
//
// Every command here runs to its end on the calling thread (any thread) and
// answers a JSON value or the exact error text that the page receives.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sys/result.h"
#include "sys/sys.h"

namespace update {

// ---- slots ------------------------------------------------------------------

// One download stream. All its fields are guarded together by the slot's
// mutex; a holder that fails (throws) while holding it poisons the slot, and
// every later lock answers "state poisoned".
class DownloadSlot {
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
    Guard(Guard&& o) noexcept
        : m_slot(o.m_slot), m_lock(std::move(o.m_lock)), m_exceptions(o.m_exceptions) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions) m_slot->m_poisoned = true;
    }
    State& state() { return m_slot->m_state; }
    State* operator->() { return &m_slot->m_state; }

   private:
    friend class DownloadSlot;
    explicit Guard(DownloadSlot& s)
        : m_slot(&s), m_lock(s.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
    DownloadSlot* m_slot;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  DownloadSlot() = default;
  DownloadSlot(const DownloadSlot&) = delete;
  DownloadSlot& operator=(const DownloadSlot&) = delete;

  // Takes the lock. Error "state poisoned" (lock released again) when an
  // earlier holder failed while holding it.
  sys::Result<Guard> lock();

 private:
  std::mutex m_mutex;
  State m_state;
  bool m_poisoned = false;
};

// Distinct types so that the framework's state registry can key them apart.
struct UpdateSlot : DownloadSlot {};
struct TolvanSlot : DownloadSlot {};

// ---- folders ----------------------------------------------------------------

// TMPDIR as it stands, or "/tmp" when unset or empty.
std::string temp_root();
// <temp_root>/zelto-update and <temp_root>/zelto-tolvan.
std::string update_folder();
std::string tolvan_folder();

// Creates `folder` (missing parents with mode 0777 under the umask) and checks
// that it is ours alone (see check_folder).
sys::Result<void> prepare_folder(const std::string& folder);
// `folder` must be a real directory (not a symbolic link) owned by the
// effective user; group and other write bits are removed. Anything else
// answers the EACCES text.
sys::Result<void> check_folder(const std::string& folder);

// ---- shared operations ------------------------------------------------------

// The last component of `name` after "/" or "\", reduced to ASCII letters,
// digits, "-", "." and "_", without leading or trailing dots. Errors:
// "bad installer name" (empty or over 128 bytes), "unsupported installer
// kind" (not .exe, .msi, .appimage or .deb in any letter case).
sys::Result<std::string> installer_file_name(std::string_view name);

// Lenient standard-alphabet base64: tab, LF, CR and space are skipped, the
// first "=" ends the input, leftover bits are dropped. Error "bad base64".
sys::Result<std::string> decode_base64(std::string_view text);

// -1 when total is 0; else written/total as a percentage rounded half away
// from zero and capped at 100.
int32_t progress_percent(uint64_t written, uint64_t total);

// The "zelto://update-progress" payload, members in the order
// received, total, percent.
nlohmann::ordered_json progress_payload(uint64_t written, uint64_t total);

// ---- commands ---------------------------------------------------------------

using EmitProgress = std::function<void(const nlohmann::ordered_json&)>;

// zelto_update_begin / zelto_tolvan_begin: the new file's path (a JSON string).
sys::Result<nlohmann::json> update_begin(UpdateSlot& slot, const std::string& filename,
                                         std::optional<uint64_t> total);
sys::Result<nlohmann::json> tolvan_begin(TolvanSlot& slot, const std::string& filename,
                                         std::optional<uint64_t> total);

// zelto_update_chunk: bytes written so far (a JSON number). `emit_progress`
// receives the progress payload after the slot's lock is released; it should
// send "zelto://update-progress" to every page.
sys::Result<nlohmann::json> update_chunk(UpdateSlot& slot, const std::string& data,
                                         const EmitProgress& emit_progress);
// zelto_tolvan_chunk: as update_chunk, without the event.
sys::Result<nlohmann::json> tolvan_chunk(TolvanSlot& slot, const std::string& data);
// zelto_tolvan_cancel: forgets the download and deletes its file; null.
sys::Result<nlohmann::json> tolvan_cancel(TolvanSlot& slot);

// zelto_update_install: checks that the download is complete, starts it by
// kind (".exe"/".msi" with "/S" "/UPDATE" "/R", ".appimage" made 0755 and run,
// anything else through xdg-open), answers its path, and calls `exit_app`
// from a plain detached thread 900 ms later. `exit_app` must end the
// application with status 0 from any thread (and exit the process directly
// when the event loop is gone).
sys::Result<nlohmann::json> update_install(UpdateSlot& slot, std::function<void()> exit_app);

}  // namespace update
