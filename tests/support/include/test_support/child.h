// Child processes for tests: one with its standard input and output on pipes,
// and a capture of this process's own standard error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

// Captures what the process writes to standard error while alive.
class StderrCapture {
 public:
  StderrCapture() {
    fflush(stderr);
    m_saved = dup(2);
    if (pipe2(m_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(m_pipe[1], F_SETPIPE_SZ, 1 << 20);
    dup2(m_pipe[1], 2);
  }
  ~StderrCapture() {
    restore();
    close(m_pipe[0]);
  }
  // Everything written so far; stops capturing.
  std::string text() {
    restore();
    char buf[4096];
    ssize_t n;
    while ((n = ::read(m_pipe[0], buf, sizeof buf)) > 0) m_text.append(buf, static_cast<size_t>(n));
    return m_text;
  }

 private:
  void restore() {
    if (m_saved < 0) return;
    fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    close(m_pipe[1]);
    m_saved = -1;
  }
  int m_saved = -1;
  int m_pipe[2] = {-1, -1};
  std::string m_text;
};

// A child process with its standard input and output on pipes. The
// destructor kills and reaps it, so no test leaves a process behind.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        const std::vector<std::string>& unset = {}, bool merge_stderr = false) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (merge_stderr) dup2(out[1], 2);
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      for (auto& k : unset) unsetenv(k.c_str());
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~Child() {
    close_stdin();
    if (m_out >= 0) close(m_out);
    if (m_pid > 0 && !m_reaped) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return m_pid; }
  void close_stdin() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
  }
  void write_line(const std::string& s) {
    std::string l = s + "\n";
    (void)!::write(m_in, l.data(), l.size());
  }
  // One line of standard output (without the line feed); nullopt at end of
  // output or after `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto p = m_buf.find('\n'); p != std::string::npos) {
        std::string line = m_buf.substr(0, p);
        m_buf.erase(0, p + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd pfd{m_out, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(m_out, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      m_buf.append(buf, static_cast<size_t>(n));
    }
  }
  // Exit code (or -signal).
  int wait() {
    int st = 0;
    waitpid(m_pid, &st, 0);
    m_reaped = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  bool m_reaped = false;
  std::string m_buf;
};

}  // namespace test_support
