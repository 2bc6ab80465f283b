// Linux process, file, environment and text helpers. No GLib; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.h"

namespace sys {

// The C library's description of `err` + " (os error N)".
std::string os_error_text(int err);
// os_error_text(errno) as an Error.
Error last_os_error();

// True when `s` is well-formed UTF-8 (no surrogates, no overlongs, <= U+10FFFF).
bool is_valid_utf8(std::string_view s);
// Invalid sequences become U+FFFD (one per maximal invalid subpart, as the
// WHATWG/Unicode "maximal subpart" practice).
std::string utf8_lossy(std::string_view s);
// The UTF-8 sequence at s[i] (i < s.size()): its length when well formed,
// with its code point in `cp`; else 0, and `invalid` (when given) gets the
// length of its maximal invalid subpart (at least 1).
size_t decode_utf8(std::string_view s, size_t i, char32_t& cp, size_t* invalid = nullptr);

// Environment. get_env: nullopt when unset.
std::optional<std::string> get_env(const char* name);
// Set only when the C library accepts it (name without '='); false otherwise.
bool set_env(const char* name, const std::string& value);

// ---- processes ------------------------------------------------------------

// Where a child's standard stream goes. Every spawn names all three: none
// is taken from the shell by default.
enum class Stream {
  inherit,  // the shell's own
  null,     // /dev/null
  capture,  // a pipe that run_capture reads (standard output and error only)
};
struct Streams {
  constexpr Streams(Stream in_, Stream out_, Stream err_) : in(in_), out(out_), err(err_) {}
  Stream in, out, err;
};
// The shell's own three streams, as a program started from a terminal has.
inline constexpr Streams inherit_all{Stream::inherit, Stream::inherit, Stream::inherit};

struct Command {
  Command(std::vector<std::string> args, Streams s) : argv(std::move(args)), streams(s) {}
  std::vector<std::string> argv;  // argv[0] is the program
  Streams streams;
  std::optional<std::vector<std::string>> env;  // "K=V" entries; nullopt = inherit
  std::string cwd;                              // empty = inherit
  bool search_path = true;                      // false: argv[0] is the exact path
};

struct ExitStatus {
  bool exited = false;  // true: ended by exit(code); false: killed by `signal`
  int code = 0;
  int signal = 0;
  // exit code, or -1 when killed by a signal
  int code_or_minus_one() const { return exited ? code : -1; }
};

// Starts `cmd` and waits for it. Error (os error text): the start failed,
// the wait failed, or a stream is `capture`.
Result<ExitStatus> run(const Command& cmd);

struct Captured {
  ExitStatus status;
  std::string out;         // at most `max_out` bytes of standard output
  std::string err;         // captured standard error: at most `max_out` bytes
  bool overflow = false;   // the child printed more than `max_out`; it was killed
  bool timed_out = false;  // the child outlived `timeout_ms`; it was killed
};
// Starts `cmd`, whose standard output must be `capture`, reads at most
// `max_out` bytes of it and waits. A child that prints more, or runs past
// `timeout_ms` (0 = no limit), is killed (SIGKILL) with its process group (the
// child runs in one of its own) and reaped. Captured standard error is read
// alongside (so neither pipe can fill and stall the child); past `max_out` it
// is read and dropped, not an overflow. Error (os error text): the start or
// the wait failed, or the streams are not as said.
Result<Captured> run_capture(const Command& cmd, size_t max_out, int timeout_ms = 0);

// Starts `cmd` and does not wait; a background reaper collects its status, so
// no zombie remains. Returns the child's pid. No stream may be `capture`.
Result<pid_t> spawn_detached(const Command& cmd);

// ---- files ----------------------------------------------------------------

// A move-only file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& o) noexcept : m_fd(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return m_fd; }
  int release() {
    int f = m_fd;
    m_fd = -1;
    return f;
  }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// open(2) with O_CLOEXEC | O_NOFOLLOW added to `flags`.
Result<Fd> open_nofollow(const std::string& path, int flags, mode_t mode = 0666);
// O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW.
Result<Fd> create_exclusive(const std::string& path, mode_t mode = 0666);
// Writes all of `data` (retrying short writes and EINTR).
Result<void> write_all(int fd, std::string_view data);
// Reads at most `max` bytes from the start of an open file.
Result<std::string> read_up_to(int fd, size_t max);
// Writes `data` to a temporary file in the same directory, fsyncs it and
// renames it over `path`; the temporary is removed on failure.
Result<void> atomic_write(const std::string& path, std::string_view data, mode_t mode = 0666);
Result<void> set_mode(const std::string& path, mode_t mode);
Result<void> set_mode(int fd, mode_t mode);
// mkdir -p with `mode` for each created folder (under the umask).
Result<void> make_dirs(const std::string& path, mode_t mode = 0777);

// Lexical normalisation of a path: "." and ".." and repeated "/" resolved
// without touching the file system ("/a/./b/../c" -> "/a/c").
std::string normalize_path(std::string_view path);
// TMPDIR as it stands, or "/tmp" when unset or empty (an empty one would
// put files under the working directory).
std::string temp_dir();
// ASCII letters lowercased, every other byte as it is.
std::string ascii_lower(std::string_view s);
// Whether `s` ends in `lower_suffix` (lower case) with ASCII letters of
// either case.
bool ends_with_ci(std::string_view s, std::string_view lower_suffix);
// `dir` + "/" + `name`, with no second "/" when `dir` ends in one.
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace sys
