// Test support: temporary folders, child processes with pipes, and the test
// platform (tests/platform/zelto_platform.py) run as a child with its control port.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace testsupport {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Sets or unsets environment variables for one scope and restores them.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& k, const std::string& v) {
    save(k);
    setenv(k.c_str(), v.c_str(), 1);
  }
  void unset(const std::string& k) {
    save(k);
    unsetenv(k.c_str());
  }

 private:
  void save(const std::string& k) {
    const char* v = getenv(k.c_str());
    m_saved.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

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

class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/zelto-signin-test.XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // Undo what tests made undeletable or foreign before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string sub(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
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

// Plain HTTP on loopback, for the platform's control port.
inline std::string control_http(const std::string& url, const std::string* post_body) {
  CURL* h = curl_easy_init();
  std::string out;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
    static_cast<std::string*>(u)->append(d, s * n);
    return s * n;
  });
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  curl_slist* hdrs = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
  if (post_body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
  }
  CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(hdrs);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("control request failed: ") + curl_easy_strerror(rc));
  return out;
}

#ifndef ZELTO_PLATFORM_PY
#error "ZELTO_PLATFORM_PY must name tests/platform/zelto_platform.py"
#endif

// The test platform as a child process; ends with the test.
class Platform {
 public:
  Platform() : m_child({"/usr/bin/python3", ZELTO_PLATFORM_PY, "--dir", m_dir.sub("p"), "--info-file", m_dir.sub("info")}) {
    const std::string info = m_dir.sub("info");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The platform renames its info file into place once it serves.
    while (::access(info.c_str(), F_OK) != 0) {
      int st = 0;
      if (waitpid(m_child.pid(), &st, WNOHANG) == m_child.pid()) throw std::runtime_error("platform exited");
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("platform did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto j = nlohmann::json::parse(read_file(info));
    m_proxy = j["proxy"];
    m_ca = j["ca"];
    m_control = "http://" + j["control"].get<std::string>();
  }

  const std::string& proxy() const { return m_proxy; }
  const std::string& ca_file() const { return m_ca; }

  void route(nlohmann::json r) {
    const std::string body = r.dump();
    control_http(m_control + "/route", &body);
  }
  void tls(const std::string& host, const std::string& mode) {
    const std::string body = nlohmann::json{{"host", host}, {"mode", mode}}.dump();
    control_http(m_control + "/tls", &body);
  }
  void reset() {
    const std::string body = "{}";
    control_http(m_control + "/reset", &body);
  }
  nlohmann::json requests() { return nlohmann::json::parse(control_http(m_control + "/requests", nullptr)); }
  // Requests to `path` (query ignored).
  std::vector<nlohmann::json> requests_to(const std::string& path) {
    std::vector<nlohmann::json> out;
    for (auto& r : requests()) {
      std::string p = r["path"];
      if (p.substr(0, p.find('?')) == path) out.push_back(r);
    }
    return out;
  }

 private:
  TempDir m_dir;
  Child m_child;
  std::string m_proxy, m_ca, m_control;
};

// A test suite with one test platform, reset before each test. With
// `ZELTO_TEST_PROXY`/`ZELTO_TEST_CA` set for the test, the test build's
// sign-in client reaches it (`m_env` restores them afterwards).
class PlatformSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_platform = new Platform(); }
  static void TearDownTestSuite() {
    delete s_platform;
    s_platform = nullptr;
  }
  void SetUp() override { s_platform->reset(); }
  void use_platform_for_signin() {
    m_env.set("ZELTO_TEST_PROXY", s_platform->proxy());
    m_env.set("ZELTO_TEST_CA", s_platform->ca_file());
  }

  static inline Platform* s_platform = nullptr;
  EnvGuard m_env;
};

// The value of header `name` (case-insensitive) of a recorded request.
inline std::optional<std::string> header(const nlohmann::json& req, const std::string& name) {
  for (auto& h : req["headers"]) {
    std::string k = h[0];
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return h[1].get<std::string>();
  }
  return std::nullopt;
}

// Attributes of every item that secret-tool finds for `service`, as the
// daemon stores them (secret-tool prints them on standard error).
inline std::vector<std::map<std::string, std::string>> stored_attributes(const std::string& service) {
  Child tool({"secret-tool", "search", "--all", "service", service}, {}, {}, true);
  std::vector<std::map<std::string, std::string>> items;
  while (auto l = tool.read_line()) {
    const std::string& line = *l;
    if (!line.empty() && line[0] == '[') items.emplace_back();
    const std::string prefix = "attribute.";
    if (line.rfind(prefix, 0) == 0 && !items.empty()) {
      auto eq = line.find(" = ");
      items.back()[line.substr(prefix.size(), eq - prefix.size())] = line.substr(eq + 3);
    }
  }
  tool.wait();
  return items;
}

// The attributes without the generic schema that gnome-keyring adds itself
// to items created without one.
inline std::map<std::string, std::string> without_generic_schema(std::map<std::string, std::string> a) {
  if (auto it = a.find("xdg:schema"); it != a.end() && it->second == "org.freedesktop.Secret.Generic") a.erase(it);
  return a;
}

}  // namespace testsupport
