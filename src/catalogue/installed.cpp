#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "catalogue/catalogue.h"
#include "files_internal.h"
#include "sys/sys.h"

namespace catalogue {

std::string version_of(std::string_view file_name) {
  auto in_run = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  size_t i = 0;
  while (i < file_name.size()) {
    if (!in_run(file_name[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < file_name.size() && in_run(file_name[j])) ++j;
    std::string_view run = file_name.substr(i, j - i);
    if (run.front() != '.' && run.find('.') != std::string_view::npos) {
      size_t a = run.find_first_not_of('.');
      size_t b = run.find_last_not_of('.');
      return std::string(run.substr(a, b - a + 1));
    }
    i = j;
  }
  return "";
}

std::string display_name(std::string_view file_name) {
  constexpr std::string_view ending = ".AppImage";
  while (file_name.ends_with(ending)) file_name.remove_suffix(ending.size());
  return std::string(file_name);
}

sys::Result<nlohmann::json> tolvan_installed_blocking() {
  auto apps = nlohmann::json::array();
  auto home = sys::get_env("HOME");
  if (!home || home->empty() || !sys::is_valid_utf8(*home)) return apps;
  const std::string folder = detail::join_path(*home, "Applications");

  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return apps;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir.get());
    // The end of the folder, or a read error part-way: what was gathered stands.
    if (!e) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string key = sys::utf8_lossy(e->d_name);
    if (!detail::ends_with_ci(key, ".appimage")) continue;
    nlohmann::json app = nlohmann::json::object();
    app["key"] = key;
    app["location"] = sys::utf8_lossy(detail::join_path(folder, e->d_name));
    app["name"] = display_name(key);
    app["version"] = version_of(key);
    apps.push_back(std::move(app));
  }
  return apps;
}

}  // namespace catalogue
