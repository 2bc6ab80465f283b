// The window a framework command acts on.
#pragma once

#include <memory>

#include "desk/invoke.h"
#include "sys/result.h"

namespace desk {

class App;
class Window;

// The window a call acts on: the calling window, or the one named by the
// optional string member "label" ("no window labelled X" when none is).
sys::Result<std::shared_ptr<Window>> target_window(App& app, const Invoke& inv);

}  // namespace desk
