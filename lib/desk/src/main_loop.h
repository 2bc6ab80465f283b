// Running closures on the main thread.
#pragma once

#include <functional>

namespace desk {

// Records the calling thread as the main thread (once, when the application
// is built).
void mark_main_thread();
// Runs `fn` at once when called on the main thread, else posts it to the
// default main context. Any thread.
void invoke_on_main(std::function<void()> fn);
// Always posts `fn` to the default main context, to run from the loop. Any
// thread.
void post_to_main_later(std::function<void()> fn);

}  // namespace desk
