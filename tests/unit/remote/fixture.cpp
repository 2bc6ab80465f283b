/*
 * Builds a small install tree inside the sandbox folder, so that engine lookup runs on real files
 * without reaching the system's own places. SetUp points m_search at that tree and clears the
 * variables that steer the stubs. A test then copies the stub engine to one of the places and
 * picks its behaviour through environment variables, which the started programs inherit.
 */
#include "fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void make_parents(const std::string& path) { fs::create_directories(fs::path(path).parent_path()); }

void write_file(const std::string& path, const std::string& bytes) {
  make_parents(path);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  ASSERT_TRUE(f.good()) << path;
}

// The base must run first, because m_root is read right after it.
void RemoteTest::SetUp() {
  StubSandbox::SetUp();
  m_tmp = m_root;

  // The executable lives in app/bin; self-exe stands in for /proc/self/exe.
  write_file(m_tmp + "/app/bin/zelto-shell", "");
  fs::create_symlink(m_tmp + "/app/bin/zelto-shell", m_tmp + "/self-exe");
  m_search.self_exe = m_tmp + "/self-exe";
  m_search.system_places = {m_tmp + "/opt/zelto-remote-desktop/zeltoremotedesktop",
                            m_tmp + "/usr/bin/zeltoremotedesktop"};

  for (const char* name : {"ZELTO_STUB_ENGINE_MODE", "ZELTO_STUB_ENGINE_OUT", "ZELTO_STUB_ENGINE_PID",
                           "ZELTO_STUB_ENGINE_FLOOD", "ZELTO_STUB_ENGINE_HOLD", "ZELTO_STUB_ENGINE_MODE_FILE",
                           "ZELTO_STUB_EXIT_ENGINE", "ZELTO_STUB_EXIT_SYSTEMCTL", "APPDIR"})
    set_env(name, std::nullopt);
}

// 1 and 2 map to system_places[0] and [1]; any other index but 0 throws from at().
std::string RemoteTest::place(int i) const {
  if (i == 0) return m_tmp + "/app/bin/engine/zeltoremotedesktop";
  return m_search.system_places.at(static_cast<size_t>(i - 1));
}

void RemoteTest::install_engine(const std::string& at) {
  make_parents(at);
  fs::copy_file(m_engine_stub, at, fs::copy_options::overwrite_existing);
  fs::permissions(at, fs::perms(0755));
}

void RemoteTest::set_engine_output(const std::string& bytes, int exit_code) {
  std::string file = m_tmp + "/engine-out";
  write_file(file, bytes);
  set_env("ZELTO_STUB_ENGINE_OUT", file);
  set_env("ZELTO_STUB_EXIT_ENGINE", std::to_string(exit_code));
}
