// The setup routine: runs once on the main thread when the loop is ready and
// builds the main window.
#pragma once

#include <future>
#include <optional>
#include <string>
#include <thread>

#include "desk/desk.h"

namespace zelto {

struct SetupCapture {
  std::string title;
  std::string start_address;
};

// The start hand-off, run on a thread of its own while the main window is
// made: the session hand-off address to open in place of the start address,
// or nullopt.
class StartHandoff {
 public:
  StartHandoff() = default;
  StartHandoff(const StartHandoff&) = delete;
  StartHandoff& operator=(const StartHandoff&) = delete;
  // Waits for the thread: a hand-off is never cut off between its refresh
  // and the write of the renewed record.
  ~StartHandoff();

  // Starts the hand-off for `start_address`. Once; main thread, once the
  // application is built (the toolkit's start edits the environment that the
  // hand-off reads).
  void begin(std::string start_address);
  // Whether the answer is there (take() would not wait). After begin().
  bool answered() const;
  // Waits for the answer. Once, after begin(); rethrows what the hand-off
  // threw.
  std::optional<std::string> take();

 private:
  std::future<std::optional<std::string>> m_answer;
  std::thread m_thread;
};

// Main thread. Error: the main window could not be built. Builds the main
// window while `handoff` runs and gives it its first address once the
// hand-off has answered.
sys::Result<void> setup_shell(desk::App& app, const SetupCapture& capture, StartHandoff& handoff);

// The main window's one initialization script: the two prefix lines and the
// page script.
std::string main_window_script(const std::string& start_address, const std::string& boot_language);

}  // namespace zelto
