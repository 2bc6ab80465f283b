#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sys/sys.h"
#include "update/update.h"

namespace update {
namespace {

enum class Kind { installer, appimage, other };

Kind kind_of(const std::string& path) {
  const std::string name = sys::utf8_lossy(path.substr(path.find_last_of('/') + 1));
  using sys::ends_with_ci;
  if (ends_with_ci(name, ".exe") || ends_with_ci(name, ".msi")) return Kind::installer;
  if (ends_with_ci(name, ".appimage")) return Kind::appimage;
  return Kind::other;
}

// Best effort: the file is started whether or not this works.
void make_executable(const std::string& path) {
  // On the open descriptor, so that a link put in its place is not followed.
  if (auto fd = sys::open_nofollow(path, O_RDONLY)) (void)sys::set_mode(fd->get(), 0755);
}

void exit_after_delay(const std::function<void()>& exit_app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  if (exit_app) exit_app();
}

}  // namespace

sys::Result<nlohmann::json> update_install(UpdateSlot& slot, std::function<void()> exit_app) {
  std::string path;
  uint64_t total = 0, written = 0;
  {
    auto g = slot.lock();
    if (!g) return sys::error(g.error());
    if (!(*g)->path) return sys::error("no download in progress");
    path = *(*g)->path;
    total = (*g)->total;
    written = (*g)->written;
  }

  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || st.st_size == 0 || static_cast<uint64_t>(st.st_size) != written)
    return sys::error("incomplete download");
  if (total != 0 && total != written) return sys::error("size mismatch");

  const std::string failed = "Failed to start installer: ";
  // The folder is checked again right before anything runs from it.
  if (auto r = download::check_folder(path.substr(0, path.find_last_of('/'))); !r)
    return sys::error(failed + r.error());

  sys::Command cmd({}, sys::Streams{sys::Stream::inherit, sys::Stream::null, sys::Stream::null});
  switch (kind_of(path)) {
    case Kind::installer:
      cmd.argv = {path, "/S", "/UPDATE", "/R"};
      cmd.search_path = false;
      break;
    case Kind::appimage:
      make_executable(path);
      cmd.argv = {path};
      cmd.search_path = false;
      break;
    case Kind::other:
      cmd.argv = {"xdg-open", path};
      break;
  }
  auto pid = sys::spawn_detached(cmd);
  if (!pid) return sys::error(failed + pid.error());

  try {
    std::thread(exit_after_delay, std::move(exit_app)).detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot start the delayed-exit thread: %s\n", e.what());
    std::abort();
  }
  return nlohmann::json(sys::utf8_lossy(path));
}

}  // namespace update
