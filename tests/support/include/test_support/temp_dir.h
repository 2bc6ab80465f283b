// A temporary folder below /tmp that lives as long as the object.
#pragma once

#include <string>

namespace test_support {

class TempDir {
 public:
  // `label` starts the folder's name, so a left-over folder tells whose it is.
  explicit TempDir(const std::string& label = "zelto-test");
  // Removes the folder and all in it, also what a test made unreadable or
  // undeletable.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string sub(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace test_support
