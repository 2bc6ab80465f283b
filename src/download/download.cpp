#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "download/download.h"
#include "sys/sys.h"

namespace download {

sys::Result<Slot::Guard> Slot::lock() {
  Guard g(*this);
  if (m_poisoned) return sys::error("state poisoned");
  return g;
}

namespace {

sys::Error denied() { return sys::Error{sys::os_error_text(EACCES)}; }

}  // namespace

sys::Result<void> check_folder(const std::string& folder) {
  // The folders sit in a directory that other users can write to: a folder
  // they made first, or a link they planted, must not receive our files.
  auto fd = sys::open_nofollow(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return denied();
  struct stat st;
  if (::fstat(fd->get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return denied();
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (!sys::set_mode(fd->get(), st.st_mode & 07777 & ~(S_IWGRP | S_IWOTH))) return denied();
  }
  return {};
}

sys::Result<void> prepare_folder(const std::string& folder) {
  auto cut = folder.find_last_of('/');
  if (cut != std::string::npos && cut > 0) {
    if (auto r = sys::make_dirs(folder.substr(0, cut)); !r) return r;
  }
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return sys::last_os_error();
  return check_folder(folder);
}

sys::Result<nlohmann::json> begin(Slot& slot, const std::string& folder, const std::string& filename,
                                  std::optional<uint64_t> total) {
  auto name = installer_file_name(filename);
  if (!name) return sys::error(name.error());
  if (auto r = prepare_folder(folder); !r) return sys::error(r.error());

  // A fresh file instead of truncating in place: an installer still running
  // from the old file keeps its bytes, and a link in its place is dropped
  // rather than followed.
  std::string path = sys::join_path(folder, *name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return sys::last_os_error();
  auto fd = sys::create_exclusive(path, 0666);
  if (!fd) return sys::error(fd.error());
  struct stat created;
  if (::fstat(fd->get(), &created) != 0) return sys::last_os_error();
  *fd = sys::Fd();
  // Path-only, so that it never makes the file busy for an exec.
  std::shared_ptr<const sys::Fd> pin;
  if (auto p = sys::open_nofollow(path, O_PATH); p) {
    struct stat sb;
    if (::fstat(p->get(), &sb) == 0 && sb.st_dev == created.st_dev && sb.st_ino == created.st_ino)
      pin = std::make_shared<const sys::Fd>(std::move(*p));
  }

  auto g = slot.lock();
  if (!g) return sys::error(g.error());
  (*g)->path = path;
  (*g)->total = total.value_or(0);
  (*g)->written = 0;
  (*g)->dev = static_cast<uint64_t>(created.st_dev);
  (*g)->ino = static_cast<uint64_t>(created.st_ino);
  (*g)->pin = std::move(pin);
  return nlohmann::json(sys::utf8_lossy(path));
}

sys::Result<Appended> chunk(Slot& slot, const std::string& data) {
  auto bytes = decode_base64(data);
  if (!bytes) return sys::error(bytes.error());

  auto g = slot.lock();
  if (!g) return sys::error(g.error());
  auto& st = g->state();
  if (!st.path) return sys::error("no download in progress");
  auto fd = sys::open_nofollow(*st.path, O_WRONLY | O_APPEND);
  if (!fd) return sys::error(fd.error());
  if (auto w = sys::write_all(fd->get(), *bytes); !w) return sys::error(w.error());
  st.written += bytes->size();
  return Appended{st.written, st.total};
}

}  // namespace download
