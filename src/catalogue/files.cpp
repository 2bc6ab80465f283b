#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "catalogue/catalogue.h"
#include "files_internal.h"
#include "sys/sys.h"

namespace catalogue {
namespace detail {

std::string dir_of(const std::string& path) {
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string base_of(const std::string& path) {
  auto cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string private_name(std::string_view prefix, std::string_view suffix) {
  static std::atomic<uint64_t> serial{0};
  std::string n = ".";
  n += std::to_string(::getpid());
  n += '-';
  n += std::to_string(++serial);
  n += '-';
  n.append(prefix);
  n.append(suffix);
  return n;
}

namespace {

// The process id at the front of a private name (".<pid>-<serial>-..."), or
// 0 when `name` is not one.
pid_t private_owner(std::string_view name) {
  if (name.size() < 5 || name[0] != '.') return 0;
  size_t i = 1;
  long long pid = 0;
  while (i < name.size() && i <= 10 && name[i] >= '0' && name[i] <= '9') pid = pid * 10 + (name[i++] - '0');
  if (i == 1 || i >= name.size() || name[i] != '-' || pid <= 0 || pid > 0x7fffffff) return 0;
  size_t j = ++i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == j || i + 1 >= name.size() || name[i] != '-') return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

void sweep_dead_private(const std::string& folder, std::string_view suffix) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.ends_with(suffix)) continue;
    const pid_t owner = private_owner(name);
    // A live owner (or one we may not signal) is still writing its file.
    if (owner == 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

sys::Result<void> rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return sys::last_os_error();
  // A file system without the flag: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return sys::last_os_error();
  ::unlink(from.c_str());
  return {};
}

}  // namespace detail

namespace {

// Errors after which the next, more general way of copying is tried, as long
// as nothing has been copied yet.
bool try_next_way(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF || err == EPERM;
}

constexpr size_t k_step = size_t{1} << 30;

// Repeats `step`, one in-kernel copy call, until the end of the input.
// Answers true at the end, false when this way does not work here and
// nothing has been copied yet.
template <class Step>
sys::Result<bool> copy_in_kernel(Step step, uint64_t& copied) {
  for (;;) {
    ssize_t n = step();
    if (n > 0) {
      copied += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (copied != 0 || !try_next_way(errno)) return sys::last_os_error();
    return false;
  }
}

}  // namespace

sys::Result<uint64_t> copy_contents(int in, int out) {
  uint64_t copied = 0;

  auto done = copy_in_kernel([&] { return ::copy_file_range(in, nullptr, out, nullptr, k_step, 0); }, copied);
  if (!done) return sys::Error{done.error()};
  if (*done) return copied;
  done = copy_in_kernel([&] { return ::sendfile(out, in, nullptr, k_step); }, copied);
  if (!done) return sys::Error{done.error()};
  if (*done) return copied;

  constexpr size_t k_buffer = size_t{1} << 20;
  std::unique_ptr<char[]> buf(new char[k_buffer]);
  for (;;) {
    ssize_t n = ::read(in, buf.get(), k_buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sys::last_os_error();
    if (n == 0) return copied;
    if (auto w = sys::write_all(out, std::string_view(buf.get(), static_cast<size_t>(n))); !w)
      return sys::Error{w.error()};
    copied += static_cast<uint64_t>(n);
  }
}

}  // namespace catalogue
