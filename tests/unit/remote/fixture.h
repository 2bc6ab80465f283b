// A temporary folder laid out like the engine's three places, the stubs on
// PATH, and the stub log; every environment change is undone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "remote/remote.h"
#include "test_support/sandbox.h"

class RemoteTest : public test_support::StubSandbox {
 protected:
  RemoteTest() : StubSandbox("zelto-remote") {}
  void SetUp() override;

  // Environment changes made here are restored after the test.
  void set_env(const std::string& name, const std::optional<std::string>& value) { m_env.put(name, value); }

  // The three engine places of `search`, in lookup order: the shell's own
  // "engine" folder, then the two system places.
  std::string place(int i) const;
  // The stub engine copied to `at` (folders made as needed).
  void install_engine(const std::string& at);
  // The stub's standard output for the next runs.
  void set_engine_output(const std::string& bytes, int exit_code = 0);

  // Every line the stubs logged so far, each a JSON array of argv.
  std::vector<nlohmann::json> log_lines() const { return stub_calls(); }

  std::string m_tmp;  // the test's folder
  std::string m_stubs = test_support::stubs_dir();
  std::string m_engine_stub = m_stubs + "/engine/zeltoremotedesktop";
  remote::EngineSearch m_search;
};

// Makes the folders above `path`.
void make_parents(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
