// Work tied to the life of a window's current document.
#pragma once

#include <functional>

namespace desk {

class Window;

// Calls `fn` on the main thread when the window's current document goes: a
// new document commits or the window closes. Installed once per `key` and
// window; main thread only.
void on_document_end(Window& w, const char* key, std::function<void()> fn);

}  // namespace desk
