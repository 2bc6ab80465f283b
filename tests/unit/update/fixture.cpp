#include "fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace update_test {

void Sandbox::SetUp() {
  char tmpl[] = "/tmp/zelto-update-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  m_root = tmpl;
  m_stub_log = m_root + "/stub.log";
  ::setenv("TMPDIR", m_root.c_str(), 1);
  ::setenv("ZELTO_STUB_LOG", m_stub_log.c_str(), 1);
  std::string path = std::string(ZELTO_STUBS_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
}

void Sandbox::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(m_root, ec);
}

}  // namespace update_test
