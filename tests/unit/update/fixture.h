// A fresh TMPDIR per test, the stubs first on PATH, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_support/files.h"
#include "test_support/sandbox.h"
#include "update/update.h"

namespace update_test {

class Sandbox : public test_support::StubSandbox {
 protected:
  Sandbox() : StubSandbox("zelto-update-test") {}
  // The test's folder is also its TMPDIR.
  void SetUp() override {
    StubSandbox::SetUp();
    m_env.set("TMPDIR", m_root);
  }
};

using test_support::base64;
using test_support::mode_of;
using test_support::read_file;
using test_support::wait_for_file;
using test_support::write_file;

}  // namespace update_test
