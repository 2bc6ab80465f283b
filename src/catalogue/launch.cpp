#include <sys/stat.h>

#include "catalogue/catalogue.h"
#include "files_internal.h"
#include "sys/sys.h"

namespace catalogue {
namespace {

// No character outside ASCII lowercases to a letter of "zelto", and the
// letters of "زلتو" have no case, so ASCII lowercasing decides the test
// exactly as full Unicode lowercasing would.
bool names_platform(const std::string& path) {
  const std::string lower = detail::ascii_lower(path);
  return lower.find("zelto") != std::string::npos || lower.find("زلتو") != std::string::npos;
}

}  // namespace

sys::Result<nlohmann::json> tolvan_launch(const std::string& path) {
  std::string_view p = path;
  while (!p.empty() && p.front() == '"') p.remove_prefix(1);
  while (!p.empty() && p.back() == '"') p.remove_suffix(1);

  if (!names_platform(std::string(p))) return sys::Error{"not a Zelto program"};
  // Only an absolute path names one file whatever the working directory, and
  // a NUL would cut the path the system sees short of the one tested here.
  if (p.front() != '/' || p.find('\0') != std::string_view::npos) return sys::Error{"not installed"};
  // The test and the start must see the same path: "/zelto/../usr/bin/x" is
  // not a Zelto program.
  const std::string exact = sys::normalize_path(p);
  if (!names_platform(exact)) return sys::Error{"not a Zelto program"};

  struct stat st;
  if (::stat(exact.c_str(), &st) != 0) return sys::Error{"not installed"};

  sys::Command cmd({exact}, sys::inherit_all);
  cmd.search_path = false;
  if (auto pid = sys::spawn_detached(cmd); !pid) return sys::Error{pid.error()};
  return nlohmann::json(nullptr);
}

}  // namespace catalogue
