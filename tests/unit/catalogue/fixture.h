// A throwaway HOME and TMPDIR per test, the stubs first on PATH, and small
// helpers for downloads, files and the stubs' argv log.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.h"
#include "catalogue/catalogue.h"

namespace catalogue_test {

class Sandbox : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // begin + one chunk into the catalogue slot; the download's public path.
  std::string download(const std::string& name, const std::string& bytes,
                       std::optional<uint64_t> total = std::nullopt);
  // Each line of the stubs' log, parsed.
  std::vector<nlohmann::json> stub_calls() const;
  std::string apps() const { return m_home + "/Applications"; }
  std::string downloads() const { return m_tmp + "/zelto-tolvan"; }

  catalogue::CatalogueSlot m_slot;
  std::string m_root;  // holds no platform word, so paths below it can be tested
  std::string m_home;
  std::string m_tmp;
  std::string m_stub_log;
};

using test_support::base64;
using test_support::mode_of;
using test_support::names_in;
using test_support::read_file;
using test_support::wait_for_file;
using test_support::write_file;

}  // namespace catalogue_test
