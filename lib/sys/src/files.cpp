/*
 * Wraps POSIX file calls so that failures come back as Result errors holding the system's text.
 * The open, read and write loops retry calls that a signal interrupts. atomic_write builds on
 * create_exclusive and write_all, so readers of the path see either the old content or the
 * complete new one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "sys/sys.h"

namespace sys {

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its number.
  if (this != &o) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (m_fd >= 0) ::close(m_fd);
}

Result<Fd> open_nofollow(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in
    // earlier components are still followed.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();
  return Fd(fd);
}

Result<Fd> create_exclusive(const std::string& path, mode_t mode) {
  return open_nofollow(path, O_CREAT | O_EXCL | O_WRONLY, mode);
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // A write may take only part of the data, so the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<std::string> read_up_to(int fd, size_t max) {
  std::string out;
  char buf[4096];
  while (out.size() < max) {
    // Capping the request at what is left keeps the result within max: with max 5000, the reads
    // ask for at most 4096, then 904.
    size_t want = std::min(sizeof buf, max - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<void> atomic_write(const std::string& path, std::string_view data, mode_t mode) {
  static std::atomic<unsigned> seq{0};
  // The process id and counter keep concurrent writers apart, and using the target's directory
  // lets rename replace it in one step.
  const std::string tmp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(seq++);
  auto fd = create_exclusive(tmp, mode);
  // No unlink here: a file already at that name was not created by this call.
  if (!fd) return Error{fd.error()};
  auto fail = [&](Error e) -> Result<void> {
    ::unlink(tmp.c_str());
    return e;
  };
  if (auto w = write_all(fd->get(), data); !w) return fail(Error{w.error()});
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (::fsync(fd->get()) != 0) return fail(last_os_error());
  *fd = Fd();
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(last_os_error());
  return {};
}

Result<void> set_mode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return last_os_error();
  return {};
}

Result<void> set_mode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return last_os_error();
  return {};
}

Result<void> make_dirs(const std::string& path, mode_t mode) {
  if (path.empty()) return Error{os_error_text(ENOENT)};
  // Starting at 1 skips a leading slash. For "a/b" the prefixes are "a" at i = 1 and "a/b" at i =
  // 3.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return last_os_error();
  }
  // EEXIST is also what mkdir reports for a plain file, so the final path is checked to be a
  // directory.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_os_error();
  if (!S_ISDIR(st.st_mode)) return Error{os_error_text(ENOTDIR)};
  return {};
}

}  // namespace sys
