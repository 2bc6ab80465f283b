// A fresh TMPDIR per test, the stubs first on PATH, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "update/update.h"

namespace update_test {

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string m_root;      // the test's own temporary folder (TMPDIR)
  std::string m_stub_log;  // ZELTO_STUB_LOG
};

using test_support::base64;
using test_support::mode_of;
using test_support::read_file;
using test_support::wait_for_file;
using test_support::write_file;

}  // namespace update_test
