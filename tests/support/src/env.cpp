#include "test_support/env.h"

#include <cstdlib>

namespace test_support {

void EnvGuard::set(const std::string& name, const std::string& value) {
  save(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
  save(name);
  ::unsetenv(name.c_str());
}

void EnvGuard::put(const std::string& name, const std::optional<std::string>& value) {
  if (value) set(name, *value);
  else unset(name);
}

void EnvGuard::restore() {
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
    if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
  m_saved.clear();
}

// Every change is saved, not only the first: undoing them in reverse order
// ends at the first saved value.
void EnvGuard::save(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
}

}  // namespace test_support
