// The installed list's version and display-name rules on arbitrary names,
// against the rules read literally: cut the name into runs at every
// character that is neither a digit nor "."; the first run that contains a
// "." and begins with a digit, without its leading and trailing dots, is the
// version. The display name is the name with every trailing ".AppImage"
// removed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"

namespace {

void expect(bool ok) {
  if (!ok) std::abort();
}

std::string reference_version(std::string_view name) {
  std::vector<std::string> runs(1);
  for (char c : name) {
    if ((c >= '0' && c <= '9') || c == '.') runs.back() += c;
    else runs.emplace_back();
  }
  for (const auto& r : runs) {
    if (r.empty() || r.find('.') == std::string::npos || r.front() < '0' || r.front() > '9') continue;
    size_t a = r.find_first_not_of('.'), b = r.find_last_not_of('.');
    return r.substr(a, b - a + 1);
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string v = catalogue::version_of(name);
  expect(v == reference_version(name));
  if (!v.empty()) {
    expect(v.front() >= '0' && v.front() <= '9' && v.back() >= '0' && v.back() <= '9');
    expect(name.find(v) != std::string_view::npos);
  }

  const std::string d = catalogue::display_name(name);
  expect(!std::string_view(d).ends_with(".AppImage"));
  std::string rebuilt = d;
  while (rebuilt.size() < name.size()) rebuilt += ".AppImage";
  expect(rebuilt == name);
  return 0;
}
