/*
 * Gives a test its folder, stub log and PATH in SetUp and takes them back in TearDown; stub_calls
 * reads what the stubs logged in between.
 */
#include "test_support/sandbox.h"

#include <cstdlib>
#include <sstream>

#include "test_support/files.h"

#ifndef ZELTO_STUBS_DIR
#error "ZELTO_STUBS_DIR must name the stub programs' folder"
#endif

namespace test_support {

std::string stubs_dir() { return ZELTO_STUBS_DIR; }

void StubSandbox::SetUp() {
  m_dir.emplace(m_label);
  m_root = m_dir->path();
  m_stub_log = m_root + "/stub.log";
  m_env.set("ZELTO_STUB_LOG", m_stub_log);
  const char* path = std::getenv("PATH");
  // The previous PATH stays behind the stubs, so programs without a stub are still found.
  m_env.set("PATH", stubs_dir() + ":" + (path && *path ? path : "/usr/bin:/bin"));
}

void StubSandbox::TearDown() {
  m_env.restore();
  m_dir.reset();
}

std::vector<nlohmann::json> StubSandbox::stub_calls() const {
  std::vector<nlohmann::json> out;
  std::istringstream s(read_file(m_stub_log));
  // A log that was never written reads as empty text and gives no calls.
  for (std::string l; std::getline(s, l);) out.push_back(nlohmann::json::parse(l));
  return out;
}

}  // namespace test_support
