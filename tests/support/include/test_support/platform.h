// The test platform (tests/platform) run as a child with its control port,
// and a test suite that shares one.
#pragma once

#include <strings.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support/child.h"
#include "test_support/env.h"
#include "test_support/temp_dir.h"

namespace test_support {

// Plain HTTP on loopback, for the platform's control port.
std::string control_http(const std::string& url, const std::string* post_body);

// The test platform as a child process; ends with the test.
class Platform {
 public:
  // Starts it and waits (bounded) until it serves.
  Platform();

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
  TempDir m_dir{"zelto-platform"};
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

}  // namespace test_support
