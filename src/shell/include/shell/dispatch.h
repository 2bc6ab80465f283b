// The shell's command dispatcher: the one door from page scripts to native
// code, behind the framework's access table.
#pragma once

#include <string_view>
#include <vector>

#include "desk/invoke.h"

namespace zelto {

// Handles one admitted call. True when the name is one of the shell's
// commands; the call is then answered exactly once (here for synchronous
// commands, by the task for the others). False: nothing was answered and the
// bridge refuses the call as unknown. Called on the main thread.
bool dispatch_command(desk::Invoke& call);

struct DispatchedCommand {
  std::string_view name;
  bool sync;  // false: runs as a task on the async runtime
};
// The commands the dispatcher handles, in table order.
std::vector<DispatchedCommand> dispatched_commands();

}  // namespace zelto
