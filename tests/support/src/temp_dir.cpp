#include "test_support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace test_support {

// Always below /tmp, not $TMPDIR: several tests point TMPDIR into a folder
// of their own that is gone once they end.
TempDir::TempDir(const std::string& label) {
  std::string tmpl = "/tmp/" + label + ".XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(m_path, ec);
}

}  // namespace test_support
