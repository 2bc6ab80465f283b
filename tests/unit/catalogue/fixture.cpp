/*
 * Builds the per-test HOME and TMPDIR on top of the stub sandbox and feeds downloads into its
 * slot. The base SetUp must come first, since it creates m_root.
 */
#include "fixture.h"

#include <sys/stat.h>

namespace catalogue_test {

void Sandbox::SetUp() {
  StubSandbox::SetUp();
  m_home = m_root + "/home";
  m_tmp = m_root + "/tmp";
  ASSERT_EQ(::mkdir(m_home.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(m_tmp.c_str(), 0700), 0);
  m_env.set("HOME", m_home);
  m_env.set("TMPDIR", m_tmp);
  // Saved through m_env here, so tests may change these with plain setenv and still have them
  // restored.
  for (const char* v : {"ZELTO_STUB_APT_EXIT", "ZELTO_STUB_APT_SIGNAL", "ZELTO_STUB_APT_HOLD"}) m_env.unset(v);
}

std::string Sandbox::download(const std::string& name, const std::string& bytes, std::optional<uint64_t> total) {
  auto path = catalogue::tolvan_begin(m_slot, name, total);
  EXPECT_TRUE(path) << path.error();
  if (!path) return "";
  auto w = catalogue::tolvan_chunk(m_slot, base64(bytes));
  EXPECT_TRUE(w) << w.error();
  return path->get<std::string>();
}

}  // namespace catalogue_test
