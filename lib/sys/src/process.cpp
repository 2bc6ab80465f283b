#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "sys/sys.h"

extern char** environ;

namespace sys {
namespace {

ExitStatus decode(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exited = true;
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

std::vector<char*> c_array(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // The child starts with no blocked signals and default handlers, whatever
    // the thread that starts it has set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Standard input is never captured; the others only where the caller reads
// them (run_capture).
bool streams_fit(const Streams& s, bool may_capture) {
  if (s.in == Stream::capture) return false;
  return may_capture || (s.out != Stream::capture && s.err != Stream::capture);
}

// `capture_out`/`capture_err`: the pipe ends the child writes to, for the
// streams that are captured.
Result<pid_t> start(const Command& cmd, SpawnSetup& setup, int capture_out = -1, int capture_err = -1) {
  if (cmd.argv.empty()) return Error{os_error_text(EINVAL)};
  auto place = [&](int fd, Stream how, int pipe_end) {
    switch (how) {
      case Stream::inherit:
        break;
      case Stream::null:
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stream::capture:
        posix_spawn_file_actions_adddup2(&setup.actions, pipe_end, fd);
        break;
    }
  };
  place(STDIN_FILENO, cmd.streams.in, -1);
  place(STDOUT_FILENO, cmd.streams.out, capture_out);
  place(STDERR_FILENO, cmd.streams.err, capture_err);
  if (!cmd.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cmd.cwd.c_str());
  auto argv = c_array(cmd.argv);
  std::vector<char*> envp;
  if (cmd.env) envp = c_array(*cmd.env);
  char** env = cmd.env ? envp.data() : environ;
  pid_t pid = -1;
  int rc = cmd.search_path ? posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), env)
                           : posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), env);
  if (rc != 0) return Error{os_error_text(rc)};
  return pid;
}

// The child's status; a failed wait is the system's error, never a status.
Result<ExitStatus> wait_for(pid_t pid) {
  int st = 0;
  for (;;) {
    if (waitpid(pid, &st, 0) == pid) return decode(st);
    if (errno != EINTR) return last_os_error();
  }
}

}  // namespace

Result<ExitStatus> run(const Command& cmd) {
  if (!streams_fit(cmd.streams, false)) return Error{os_error_text(EINVAL)};
  SpawnSetup setup;
  auto pid = start(cmd, setup);
  if (!pid) return Error{pid.error()};
  return wait_for(*pid);
}

Result<pid_t> spawn_detached(const Command& cmd) {
  if (!streams_fit(cmd.streams, false)) return Error{os_error_text(EINVAL)};
  SpawnSetup setup;
  auto pid = start(cmd, setup);
  if (!pid) return pid;
  // One small reaper per child keeps it from lingering as a zombie without
  // touching anyone else's children (no waitpid(-1)).
  pid_t p = *pid;
  std::thread([p] { (void)wait_for(p); }).detach();
  return p;
}

Result<Captured> run_capture(const Command& cmd, size_t max_out, int timeout_ms) {
  if (!streams_fit(cmd.streams, true) || cmd.streams.out != Stream::capture) return Error{os_error_text(EINVAL)};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return last_os_error();
  Fd rd(fds[0]), wr(fds[1]);
  Fd erd, ewr;
  const bool capture_err = cmd.streams.err == Stream::capture;
  if (capture_err) {
    if (pipe2(fds, O_CLOEXEC) != 0) return last_os_error();
    erd = Fd(fds[0]);
    ewr = Fd(fds[1]);
  }
  SpawnSetup setup;
  // A process group of its own, so a child that is killed for its output or
  // its time takes whatever it started along (a shell's children would
  // otherwise live on, holding our pipes and standard error).
  posix_spawnattr_setpgroup(&setup.attr, 0);
  short flags = 0;
  posix_spawnattr_getflags(&setup.attr, &flags);
  posix_spawnattr_setflags(&setup.attr, flags | POSIX_SPAWN_SETPGROUP);
  auto pid = start(cmd, setup, wr.get(), ewr.get());
  if (!pid) return Error{pid.error()};
  wr = Fd();
  ewr = Fd();

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  auto remaining = [&]() -> int {
    if (timeout_ms <= 0) return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
  };

  Captured c;
  bool kill_it = false;
  char buf[16384];
  while (rd || erd) {
    pollfd p[2];
    nfds_t n = 0;
    if (rd) p[n++] = {rd.get(), POLLIN, 0};
    if (erd) p[n++] = {erd.get(), POLLIN, 0};
    int ready = poll(p, n, remaining());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      c.timed_out = kill_it = true;
      break;
    }
    for (nfds_t i = 0; i < n && !kill_it; ++i) {
      if (!p[i].revents) continue;
      const bool is_out = p[i].fd == rd.get();
      ssize_t r = read(p[i].fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        (is_out ? rd : erd) = Fd();
        continue;
      }
      std::string& into = is_out ? c.out : c.err;
      size_t room = max_out - into.size();
      into.append(buf, std::min(room, static_cast<size_t>(r)));
      if (is_out && static_cast<size_t>(r) > room) c.overflow = kill_it = true;
    }
    if (kill_it) break;
  }
  // Kill before closing our ends, so the child dies of the kill and not of a
  // broken pipe that it might still turn into an ordinary exit.
  if (kill_it) kill(-*pid, SIGKILL);
  rd = Fd();
  erd = Fd();
  if (!kill_it && timeout_ms > 0) {
    // Output closed; the child may still linger. Wait within the deadline.
    int st = 0;
    for (;;) {
      pid_t w = waitpid(*pid, &st, WNOHANG);
      if (w == *pid) {
        c.status = decode(st);
        return c;
      }
      if (w < 0 && errno != EINTR) return last_os_error();
      if (remaining() == 0) {
        c.timed_out = kill_it = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (kill_it) kill(-*pid, SIGKILL);  // again for the time-out found while waiting
  auto status = wait_for(*pid);
  if (!status) return Error{status.error()};
  c.status = *status;
  return c;
}

}  // namespace sys
