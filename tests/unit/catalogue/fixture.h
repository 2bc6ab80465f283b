// A throwaway HOME and TMPDIR per test, the stubs first on PATH, and small
// helpers for downloads, files and the stubs' argv log.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"
#include "test_support/files.h"
#include "test_support/sandbox.h"

namespace catalogue_test {

class Sandbox : public test_support::StubSandbox {
 public:
  // The folder's name holds no platform word, so paths below it can be tested.
  Sandbox() : StubSandbox("tv-test") {}
  void SetUp() override;

  // begin + one chunk into the catalogue slot; the download's public path.
  std::string download(const std::string& name, const std::string& bytes, std::optional<uint64_t> total = std::nullopt);
  std::string apps() const { return m_home + "/Applications"; }
  std::string downloads() const { return m_tmp + "/zelto-tolvan"; }

  catalogue::CatalogueSlot m_slot;
  std::string m_home;
  std::string m_tmp;
};

using json = nlohmann::json;
using Names = std::vector<std::string>;
using test_support::base64;
using test_support::mode_of;
using test_support::names_in;
using test_support::read_file;
using test_support::wait_for_file;
using test_support::write_file;

}  // namespace catalogue_test
