// The shell's side of the shared sign-in: the start hand-off, the five page
// commands, the two command-line modes and the sign-out watch on the main
// window. The record, lock, stamp and protocol live in shared_signin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desk/desk.h"
#include "rt/rt.h"
#include "sys/result.h"

namespace zelto::signin {

using Answer = sys::Result<nlohmann::json>;

// ---- start hand-off -------------------------------------------------------

// Renews a stored shared sign-in and mints a ticket for it: the session
// hand-off address for the main window's first load, or nullopt (the panel
// signs in itself). Writes exactly one "[zelto-signin] start: …" line. Blocks
// for up to the 3 s lock wait and two requests, both over one connection.
// Any thread; the shell runs it on a thread of its own while the main window
// is made. One Secret Service session serves all of its vault calls.
std::optional<std::string> start_handoff(const std::string& start_address);

// ---- page commands --------------------------------------------------------
// `label` and `page_url` identify the calling window for the own-page check.
// The asynchronous ones are tasks: they hand their blocking work to the
// runtime's blocking pool and go on when it is done, so no thread waits for
// it. Each returns the page's answer; failures are the outcome words.

// Synchronous: {"signed_in": bool}, or "no".
Answer signin_state(std::string_view label, std::string_view page_url);
// true (record written), false (shared sign-in off), or a failure word.
rt::Task<Answer> signin_mint(std::string_view label, std::string_view page_url, const std::string& access);
rt::Task<Answer> signin_share(std::string_view label, std::string_view page_url, const std::string& ticket);
// Whether a record existed (false when shared sign-in is off), or a word.
rt::Task<Answer> signin_forget();
// As signin_forget, then clears the calling window's browsing data and
// sends it to the panel address (on the main thread, through `app`).
rt::Task<Answer> signin_forget_here(desk::App& app, desk::WindowRef window, std::string_view label,
                                    std::string_view page_url);

// The blocking workers (also usable directly from tests): a bool or a word,
// and their log line.
Answer signin_mint_blocking(const std::string& dir, const std::string& access);
Answer signin_adopt_blocking(const std::string& dir, const std::string& ticket);
Answer signin_forget_blocking(const std::string& dir);

// Page-supplied credentials, before anything is sent (and sent as given): not
// blank; at most `max` bytes; and, for one that goes `in_header`, no control
// byte but the tab, which no header value can carry.
inline constexpr size_t max_access_token = 8192;
inline constexpr size_t max_ticket = 4096;
bool acceptable_credential(std::string_view text, size_t max, bool in_header);

// ---- command-line modes ---------------------------------------------------

enum class CliMode { state, signout };
// Prints the mode's line (standard output, or standard error for a failed
// sign-out) and returns the exit status: 0, or 2 when the sign-out failed.
int run_cli_mode(CliMode mode);

// ---- sign-out watch -------------------------------------------------------

// When shared sign-in is on (asked afresh): a focus check on `main` and the
// watcher thread (every 1.5 s) that bring it back to `start_address` after a
// sign-out elsewhere. Main thread. A watcher that cannot start aborts.
void install_signout_watch(desk::App& app, desk::Window& main, const std::string& start_address);
// The watcher thread's name (as /proc/PID/task/TID/comm shows it).
inline constexpr char watcher_thread_name[] = "zelto-watch";

// Clears all website data of the window's web view, then (when the clear has
// finished, or after 5 s) loads `address` (an empty one: nothing is loaded).
// `done(accepted)` runs on the main thread: accepted is false when the window
// was gone. Main thread.
void clear_then_navigate(desk::WindowRef window, std::string address, std::function<void(bool accepted)> done = {});

}  // namespace zelto::signin
