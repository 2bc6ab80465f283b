// A test's own temporary folder with the stub programs (tests/stubs) first
// on PATH and their argv log in that folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support/env.h"
#include "test_support/temp_dir.h"

namespace test_support {

// The folder of the stub programs.
std::string stubs_dir();

class StubSandbox : public ::testing::Test {
 public:
  // `label` starts the folder's name (see TempDir).
  explicit StubSandbox(std::string label = "zelto-test") : m_label(std::move(label)) {}
  void SetUp() override;
  // Undoes every change made through `m_env`, then removes the folder.
  void TearDown() override;

  // Each line of the stubs' log, parsed: one JSON array of argv a call.
  std::vector<nlohmann::json> stub_calls() const;

  std::string m_root;      // the test's folder
  std::string m_stub_log;  // ZELTO_STUB_LOG, in m_root
  EnvGuard m_env;

 private:
  std::string m_label;
  std::optional<TempDir> m_dir;
};

}  // namespace test_support
