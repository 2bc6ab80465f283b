// A fresh TMPDIR per test, the stubs first on PATH, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "update/update.h"

namespace update_test {

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string m_root;      // the test's own temporary folder (TMPDIR)
  std::string m_stub_log;  // ZELTO_STUB_LOG
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
std::string base64(const std::string& bytes);
mode_t mode_of(const std::string& path);
// Waits (bounded) until `path` exists.
bool wait_for_file(const std::string& path, int timeout_ms = 10000);

}  // namespace update_test
