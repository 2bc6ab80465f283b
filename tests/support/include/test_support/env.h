// Environment changes for one scope.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Sets or unsets environment variables and restores each to what it was
// before its first change here, on destruction.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() { restore(); }

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
  // Sets `name` to `value`, or unsets it for nullopt.
  void put(const std::string& name, const std::optional<std::string>& value);
  // Undoes every change made so far.
  void restore();

 private:
  void save(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace test_support
