// The update download: its slot, the upload into <TMPDIR>/zelto-update with
// progress events, and starting the downloaded update followed by a delayed
// exit.
//
// Every command here runs to its end on the calling thread (any thread) and
// answers a JSON value or the exact error text that the page receives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "download/download.h"
#include "sys/result.h"

namespace update {

// A type of its own so that the framework's state registry keys it apart.
struct UpdateSlot : download::Slot {};

// <TMPDIR>/zelto-update (sys::temp_dir).
std::string update_folder();

// -1 when total is 0; else written/total as a percentage rounded half away
// from zero and capped at 100.
int32_t progress_percent(uint64_t written, uint64_t total);

// The "zelto://update-progress" payload, members in the order
// received, total, percent.
nlohmann::ordered_json progress_payload(uint64_t written, uint64_t total);

// ---- commands ---------------------------------------------------------------

using EmitProgress = std::function<void(const nlohmann::ordered_json&)>;

// zelto_update_begin: the new file's path (a JSON string).
sys::Result<nlohmann::json> update_begin(UpdateSlot& slot, const std::string& filename, std::optional<uint64_t> total);

// zelto_update_chunk: bytes written so far (a JSON number). `emit_progress`
// receives the progress payload after the slot's lock is released; it should
// send "zelto://update-progress" to every page.
sys::Result<nlohmann::json> update_chunk(UpdateSlot& slot, const std::string& data, const EmitProgress& emit_progress);

// zelto_update_install: checks that the download is complete, starts it by
// kind (".exe"/".msi" with "/S" "/UPDATE" "/R", ".appimage" made 0755 and run,
// anything else through xdg-open), answers its path, and calls `exit_app`
// from a plain detached thread 900 ms later. `exit_app` must end the
// application with status 0 from any thread (and exit the process directly
// when the event loop is gone).
sys::Result<nlohmann::json> update_install(UpdateSlot& slot, std::function<void()> exit_app);

}  // namespace update
