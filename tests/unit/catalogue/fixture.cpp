#include "fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace catalogue_test {

void Sandbox::SetUp() {
  char tmpl[] = "/tmp/tv-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  m_root = tmpl;
  m_home = m_root + "/home";
  m_tmp = m_root + "/tmp";
  ASSERT_EQ(::mkdir(m_home.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(m_tmp.c_str(), 0700), 0);
  m_stub_log = m_root + "/stub.log";
  ::setenv("HOME", m_home.c_str(), 1);
  ::setenv("TMPDIR", m_tmp.c_str(), 1);
  ::setenv("ZELTO_STUB_LOG", m_stub_log.c_str(), 1);
  for (const char* v : {"ZELTO_STUB_APT_EXIT", "ZELTO_STUB_APT_SIGNAL", "ZELTO_STUB_APT_HOLD"}) ::unsetenv(v);
  static const std::string base_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (std::string(ZELTO_STUBS_DIR) + ":" + base_path).c_str(), 1);
}

void Sandbox::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(m_root, ec);
}

std::string Sandbox::download(const std::string& name, const std::string& bytes, std::optional<uint64_t> total) {
  auto path = catalogue::tolvan_begin(m_slot, name, total);
  EXPECT_TRUE(path) << path.error();
  if (!path) return "";
  auto w = catalogue::tolvan_chunk(m_slot, base64(bytes));
  EXPECT_TRUE(w) << w.error();
  return path->get<std::string>();
}

std::vector<nlohmann::json> Sandbox::stub_calls() const {
  std::vector<nlohmann::json> out;
  std::istringstream s(read_file(m_stub_log));
  for (std::string l; std::getline(s, l);) out.push_back(nlohmann::json::parse(l));
  return out;
}

}  // namespace catalogue_test
