// The setup routine: runs once on the main thread when the loop is ready and
// builds the main window.
#pragma once

#include <optional>
#include <string>

#include "desk/desk.h"

namespace zelto {

struct SetupCapture {
  std::string title;
  std::string start_address;
};

// Main thread. Error: the main window could not be built.
sys::Result<void> setup_shell(desk::App& app, const SetupCapture& capture);

// The start hand-off: the session hand-off address to open in place of the
// start address, or nullopt. Main thread; may block.
std::optional<std::string> run_start_handoff(const std::string& start_address);

// The main window's one initialization script: the two prefix lines and the
// page script.
std::string main_window_script(const std::string& start_address, const std::string& boot_language);

}  // namespace zelto
