// Control of the platform's remote-desktop engine: locating it, running it,
// and the four page command bodies. The bodies block while their program
// runs, so run them on the runtime's blocking pool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sys/result.h"

namespace remote {

// Where the engine is looked for and how long it may take. The defaults are
// the real places; tests point the fields at folders of their own.
struct EngineSearch {
  // A symbolic link to the running executable. Its target's folder holds the
  // shell's own "engine" folder; when it cannot be read, that place is left out.
  std::string self_exe = "/proc/self/exe";
  // Tried after the shell's own folder, in order.
  std::vector<std::string> system_places = {
      "/opt/zelto-remote-desktop/zeltoremotedesktop",
      "/usr/bin/zeltoremotedesktop",
  };
  // The engine's standard output is read up to this many bytes; an engine that
  // prints more is killed.
  std::size_t max_output = 1 << 20;
  // An engine still running after this long is killed.
  int timeout_ms = 60'000;
};

// Error texts the page receives.
inline constexpr char not_remote_desktop_error[] = "not the remote-desktop app";
inline constexpr char bad_password_error[] = "bad password";
inline constexpr char output_too_large_error[] = "engine output too large";
inline constexpr char timed_out_error[] = "engine timed out";
std::string engine_missing_error();  // "engine not installed"

// True when this build's panel address contains "/app/remote-desktop".
bool is_remote_desktop_build();

// The candidates in the order they are tried.
std::vector<std::string> engine_candidates(const EngineSearch& search);
// The first candidate that is a regular file (symbolic links followed).
std::optional<std::string> find_rd_engine(const EngineSearch& search = {});
// Runs `engine` with the one argument, APPDIR set to the engine's folder,
// standard input empty and standard error read alongside and dropped (at
// most max_output bytes are kept); answers its standard output (UTF-8 lossy,
// trimmed). A failed start or wait answers the system's error text.
sys::Result<std::string> run_rd_engine(const std::string& engine, const std::string& argument,
                                       const EngineSearch& search = {});

// The engine's "--zelto-info" output turned into the info reply: the first
// line starting with "{" as a JSON object (an empty one when there is none or
// it does not parse), "installed" true, "id" null unless "service" is true.
nlohmann::json info_from_output(std::string_view output);
// Longer than 7 characters, at most 128 bytes, no quote, apostrophe or NUL.
bool password_acceptable(std::string_view password);

// The page command bodies. Success: the reply's JSON value; error: its text.
sys::Result<nlohmann::json> rd_info(const EngineSearch& search = {});
sys::Result<nlohmann::json> rd_new_password(const EngineSearch& search = {});
sys::Result<nlohmann::json> rd_set_password(const std::string& password, const EngineSearch& search = {});
sys::Result<nlohmann::json> rd_start();

}  // namespace remote
