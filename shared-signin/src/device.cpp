#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "shared_signin/device.h"
#include "shared_signin/signin.h"
#include "sys/sys.h"

namespace shared_signin {
namespace {

constexpr char lock_name[] = "device.lock";
constexpr char stamp_name[] = "signed-out-at";
constexpr int64_t stale_after_ns = 20'000'000'000;
constexpr auto poll_interval = std::chrono::milliseconds(40);
// Well inside the stale age, so a live holder's file never looks stale.
constexpr auto refresh_interval = std::chrono::seconds(2);
constexpr size_t max_stamp_bytes = 4096;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Wall clock minus the file's modification time, more than 20 s. A time in
// the future is never stale.
bool is_stale(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const __int128 now_ns = static_cast<__int128>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  const __int128 mtime_ns = static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return now_ns - mtime_ns > stale_after_ns;
}

// Holds an advisory lock on the directory while a stale file is checked and
// deleted, so that two copies that both saw the same stale file cannot both
// delete it, the second deleting the first one's fresh lock in its place.
class DirGuard {
 public:
  explicit DirGuard(const std::string& dir) {
    m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd >= 0) {
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
  }
  ~DirGuard() {
    if (m_fd >= 0) ::close(m_fd);  // closing drops the flock
  }
  DirGuard(const DirGuard&) = delete;
  DirGuard& operator=(const DirGuard&) = delete;

 private:
  int m_fd = -1;
};

enum class StaleDelete { deleted_or_gone, kept };

// Deletes the lock file if it is still the stale file `seen`.
StaleDelete delete_if_stale(const std::string& dir, const std::string& path, const struct stat& seen) {
  DirGuard guard(dir);
  struct stat now_st {};
  if (::lstat(path.c_str(), &now_st) != 0) return errno == ENOENT ? StaleDelete::deleted_or_gone : StaleDelete::kept;
  // Replaced meanwhile (inode numbers can be reused, hence the age check too).
  if (!same_file(now_st, seen) || !is_stale(now_st)) return StaleDelete::kept;
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return StaleDelete::deleted_or_gone;
  return StaleDelete::kept;
}

}  // namespace

std::string signin_dir() {
  if (auto d = sys::get_env("ZELTO_SIGNIN_DIR"); d && !d->empty()) return *d;
  std::string base;
  if (auto x = sys::get_env("XDG_RUNTIME_DIR"); x && !x->empty()) {
    base = *x;
  } else {
    base = sys::temp_dir();
  }
  // The low 32 bits of 64-bit FNV-1a; the same digits in every standalone.
  uint32_t h = 0x84222325u;
  if (auto home = sys::get_env("HOME"); home && sys::is_valid_utf8(*home)) {
    for (unsigned char c : *home) {
      h ^= c;
      h *= 0x1b3u;
    }
  }
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", h);
  return sys::join_path(base, "zelto-signin-" + std::string(digits));
}

sys::Result<void> check_signin_dir(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return sys::last_os_error();
  if (S_ISLNK(st.st_mode)) return sys::error("the sign-in directory " + dir + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return sys::error("the sign-in directory " + dir + " is not a directory");
  if (st.st_uid != ::geteuid()) return sys::error("the sign-in directory " + dir + " belongs to another user");
  return {};
}

// ---- the device lock -------------------------------------------------------

// What the refresher thread shares with the holder. The thread is detached,
// so a release never waits for it to be scheduled; the file descriptor lives
// until both are done with it, so the thread never touches a reused number.
struct Refresher {
  sys::Fd fd;
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;

  static void run(std::shared_ptr<Refresher> self) {
    std::unique_lock lk(self->mu);
    while (!self->cv.wait_for(lk, refresh_interval, [&] { return self->stop; })) {
      ::futimens(self->fd.get(), nullptr);  // our inode only, even if the path was replaced
    }
  }
};

struct DeviceLock::Impl {
  std::string path;
  std::shared_ptr<Refresher> refresher;
  bool held = true;

  void release() {
    if (!held) return;
    held = false;
    struct stat mine {};
    struct stat at_path {};
    // Delete only our own file: a newcomer's file at the path stays.
    if (::fstat(refresher->fd.get(), &mine) == 0 && ::lstat(path.c_str(), &at_path) == 0 && same_file(mine, at_path)) {
      ::unlink(path.c_str());
    }
    {
      std::lock_guard lk(refresher->mu);
      refresher->stop = true;
    }
    refresher->cv.notify_all();
    refresher.reset();
  }
};

DeviceLock::DeviceLock(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
DeviceLock::DeviceLock(DeviceLock&&) noexcept = default;
DeviceLock& DeviceLock::operator=(DeviceLock&& o) noexcept {
  if (this != &o) {
    if (m) m->release();
    m = std::move(o.m);
  }
  return *this;
}
DeviceLock::~DeviceLock() {
  if (m) m->release();
}
void DeviceLock::release() {
  if (m) m->release();
}
bool DeviceLock::held() const { return m && m->held; }
const std::string& DeviceLock::path() const { return m->path; }

LockAttempt lock_device(const std::string& dir, std::chrono::milliseconds wait) {
  LockAttempt out;
  if (auto r = sys::make_dirs(dir, 0777); !r) {
    out.error = r.error();
    return out;
  }
  if (auto r = check_signin_dir(dir); !r) {
    out.error = r.error();
    return out;
  }
  (void)sys::set_mode(dir, 0700);
  const std::string path = sys::join_path(dir, lock_name);
  const auto start = std::chrono::steady_clock::now();
  bool took_over = false;

  for (;;) {
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      sys::Fd file(fd);
      (void)sys::write_all(fd, std::to_string(::getpid()) + "\n");
      bool ours = true;
      if (took_over) {
        struct stat mine {};
        struct stat at_path {};
        ours = ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &at_path) == 0 && same_file(mine, at_path);
      }
      if (ours) {
        auto impl = std::make_unique<DeviceLock::Impl>();
        impl->path = path;
        impl->refresher = std::make_shared<Refresher>();
        impl->refresher->fd = std::move(file);
        try {
          std::thread(Refresher::run, impl->refresher).detach();
        } catch (const std::system_error& e) {
          // Without its refresher a long hold could be taken as stale.
          impl->release();
          out.error = std::string("the lock refresher could not start: ") + e.what();
          return out;
        }
        out.lock.emplace(std::move(impl));
        return out;
      }
      // Someone removed our fresh file at once; wait like any other waiter.
      took_over = false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EEXIST) {
      out.error = sys::os_error_text(errno);
      return out;
    } else {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && is_stale(st)) {
        if (delete_if_stale(dir, path, st) == StaleDelete::deleted_or_gone) {
          took_over = true;
          continue;  // at once, without looking at the clock
        }
        // An undeletable stale file must not keep us spinning: wait as for a fresh one.
      }
    }
    if (std::chrono::steady_clock::now() - start >= wait) {
      out.busy = true;
      return out;
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

// ---- the sign-out stamp -----------------------------------------------------

std::optional<int64_t> parse_stamp(std::string_view text) {
  text = trim_unicode(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t acc = 0;
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    if (acc < (min + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (!negative) {
    if (acc == min) return std::nullopt;
    return -acc;
  }
  return acc;
}

int64_t read_signed_out_at(const std::string& dir) {
  if (!check_signin_dir(dir)) return 0;
  // Non-blocking, so that a FIFO planted under the name cannot hang a reader.
  auto fd = sys::open_nofollow(sys::join_path(dir, stamp_name), O_RDONLY | O_NONBLOCK);
  if (!fd) return 0;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  auto text = sys::read_up_to(fd->get(), max_stamp_bytes + 1);
  if (!text || text->size() > max_stamp_bytes || !sys::is_valid_utf8(*text)) return 0;
  return parse_stamp(*text).value_or(0);
}

namespace {

// The temporary files of stamp writes that never reached their rename (the
// writer was killed). Only the lock holder writes the stamp, so while we
// hold the lock every such file is a dead writer's and would stay forever.
void remove_stamp_leftovers(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // sys::atomic_write names its temporary file <path>.tmp-<pid>-<n>.
  constexpr std::string_view prefix = "signed-out-at.tmp-";
  while (dirent* e = ::readdir(d)) {
    if (!std::string_view(e->d_name).starts_with(prefix)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

std::optional<int64_t> write_signed_out_stamp(const std::string& dir) {
  (void)sys::make_dirs(dir, 0777);
  if (!check_signin_dir(dir)) return std::nullopt;
  remove_stamp_leftovers(dir);
  const int64_t current = read_signed_out_at(dir);
  // current + 1 wraps in 64 bits.
  const int64_t next = static_cast<int64_t>(static_cast<uint64_t>(current) + 1u);
  const int64_t stamp = std::max(now_millis(), next);
  // Atomic (temporary file, then rename): a reader never sees half a number.
  if (!sys::atomic_write(sys::join_path(dir, stamp_name), std::to_string(stamp) + "\n", 0666)) return std::nullopt;
  return stamp;
}

}  // namespace shared_signin
