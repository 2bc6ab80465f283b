// Running closures on the main thread.
#pragma once

#include <functional>

namespace desk {

// Records the calling thread as the main thread (once, when the application
// is built).
void mark_main_thread();
// Runs `fn` at once when called on the main thread, else posts it to the
// default main context (rt::post_to_main, which always posts). Any thread.
void invoke_on_main(std::function<void()> fn);

}  // namespace desk
