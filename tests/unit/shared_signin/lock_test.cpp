// The device lock: within one process, across processes, and its mended
// rules (refreshed while held, released only if still ours, one winner per
// stale file, bounded waits on an undeletable stale file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "shared_signin/device.h"
#include "test_support/child.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

using namespace shared_signin;
using namespace std::chrono;
using test_support::TempDir;

// Room for a loaded machine (ctest runs suites in parallel) on top of one
// 40 ms poll; a wait that ran on for ever would still fail.
constexpr auto slack = milliseconds(600);

namespace {

void set_mtime(const std::string& path, seconds offset) {
  timespec ts[2];
  clock_gettime(CLOCK_REALTIME, &ts[0]);
  ts[0].tv_sec += offset.count();
  ts[1] = ts[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

void plant_lock(const std::string& dir, seconds age) {
  std::filesystem::create_directories(dir);
  test_support::write_file(dir + "/device.lock", "999999\n");
  set_mtime(dir + "/device.lock", -age);
}

double age_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
}

TEST(Lock, TakeHoldRelease) {
  TempDir t;
  const std::string dir = t.sub("s");
  mkdir(dir.c_str(), 0755);
  auto a = lock_device(dir, milliseconds(300));
  ASSERT_TRUE(a) << a.error;
  EXPECT_TRUE(a.lock->held());
  EXPECT_EQ(a.lock->path(), dir + "/device.lock");
  EXPECT_EQ(test_support::read_file(dir + "/device.lock"), std::to_string(getpid()) + "\n");
  struct stat st {};
  stat(dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  stat((dir + "/device.lock").c_str(), &st);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  a.lock->release();
  EXPECT_FALSE(a.lock->held());
  EXPECT_FALSE(std::filesystem::exists(dir + "/device.lock"));
  a.lock->release();  // a second time does nothing

  // Dropping a held lock releases it too.
  {
    auto b = lock_device(dir, milliseconds(300));
    ASSERT_TRUE(b);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/device.lock"));
}

TEST(Lock, WaitersOfOneProcessWaitLikeOthers) {
  TempDir t;
  auto a = lock_device(t.path(), milliseconds(300));
  ASSERT_TRUE(a);
  const auto t0 = steady_clock::now();
  auto b = lock_device(t.path(), milliseconds(300));
  const auto took = steady_clock::now() - t0;
  EXPECT_FALSE(b);
  EXPECT_TRUE(b.busy);
  EXPECT_TRUE(b.error.empty());
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(300 + 40) + slack);
}

TEST(Lock, StaleAndFreshFiles) {
  struct Case {
    const char* name;
    seconds age;
    bool taken_at_once;
  } cases[] = {
      {"21 s old: stale", seconds(21), true},
      {"an hour old: stale", seconds(3600), true},
      {"19 s old: fresh", seconds(19), false},
      {"in the future: fresh", seconds(-100), false},
      {"an hour in the future: fresh", seconds(-3600), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    plant_lock(t.path(), c.age);
    const auto t0 = steady_clock::now();
    auto a = lock_device(t.path(), milliseconds(200));
    const auto took = steady_clock::now() - t0;
    EXPECT_EQ(bool(a), c.taken_at_once);
    if (c.taken_at_once) {
      EXPECT_LT(took, milliseconds(200));  // no wait: the 200 ms wait would have ended busy
      EXPECT_EQ(test_support::read_file(t.path() + "/device.lock"), std::to_string(getpid()) + "\n");
    } else {
      EXPECT_TRUE(a.busy);
      EXPECT_EQ(test_support::read_file(t.path() + "/device.lock"), "999999\n");
    }
  }
}

TEST(Lock, HolderKeepsItsFileFresh) {
  TempDir t;
  auto a = lock_device(t.path(), milliseconds(300));
  ASSERT_TRUE(a);
  const std::string path = t.path() + "/device.lock";
  // As if the holder had held it for half a minute already.
  set_mtime(path, seconds(-30));
  ASSERT_GT(age_of(path), 29);
  const auto end = steady_clock::now() + seconds(6);
  while (age_of(path) > 5 && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(50));
  EXPECT_LT(age_of(path), 5) << "the refresher did not touch the lock file";
  // So another copy still finds it fresh.
  EXPECT_FALSE(lock_device(t.path(), milliseconds(100)));
}

TEST(Lock, ReleaseLeavesANewcomersFile) {
  TempDir t;
  auto a = lock_device(t.path(), milliseconds(300));
  ASSERT_TRUE(a);
  const std::string path = t.path() + "/device.lock";
  // Another copy removed our file and made its own.
  std::filesystem::remove(path);
  test_support::write_file(path, "424242\n");
  a.lock->release();
  EXPECT_EQ(test_support::read_file(path), "424242\n");
}

TEST(Lock, OneWinnerPerStaleFile) {
  constexpr int threads = 8, rounds = 25;
  for (int round = 0; round < rounds; ++round) {
    TempDir t;
    plant_lock(t.path(), seconds(60));
    std::atomic<int> go{0}, winners{0};
    std::vector<std::optional<DeviceLock>> held(threads);
    std::vector<std::thread> ts;
    for (int i = 0; i < threads; ++i) {
      ts.emplace_back([&, i] {
        go.fetch_add(1);
        while (go.load() < threads) {}
        auto a = lock_device(t.path(), milliseconds(150));
        if (a) {
          winners.fetch_add(1);
          held[i] = std::move(a.lock);  // kept until all are done
        }
      });
    }
    for (auto& th : ts) th.join();
    ASSERT_EQ(winners.load(), 1) << "round " << round;
  }
}

TEST(Lock, UnsafeOrUncreatableDirectoryFailsAtOnce) {
  TempDir t;
  const std::string real = t.sub("real");
  mkdir(real.c_str(), 0755);
  symlink(real.c_str(), t.sub("link").c_str());
  test_support::write_file(t.sub("file"), "x");
  const std::string foreign = t.sub("foreign");
  mkdir(foreign.c_str(), 0777);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  struct Case {
    const char* name;
    std::string dir;
  } cases[] = {
      {"symbolic link", t.sub("link")},
      {"another user's folder", foreign},
      {"a file", t.sub("file")},
      {"under a file", t.sub("file") + "/sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t0 = steady_clock::now();
    auto a = lock_device(c.dir, seconds(3));
    EXPECT_FALSE(a);
    EXPECT_FALSE(a.busy);
    EXPECT_FALSE(a.error.empty());
    EXPECT_LT(steady_clock::now() - t0, slack);
  }
  // Nothing was made through the link, and the link target kept its mode.
  EXPECT_FALSE(std::filesystem::exists(real + "/device.lock"));
  struct stat st {};
  stat(real.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(std::filesystem::exists(foreign + "/device.lock"));
}

TEST(LockSlow, LiveHolderPastStaleAgeIsNotTakenOver) {
  TempDir t;
  const std::string dir = t.sub("s");
  test_support::Child holder({SIGNIN_HELPER, "hold", dir});
  ASSERT_EQ(holder.read_line(), "held");
  const auto held_at = steady_clock::now();
  // Long past the stale age of the file as it was written.
  while (steady_clock::now() - held_at < seconds(22)) std::this_thread::sleep_for(milliseconds(200));
  EXPECT_LT(age_of(dir + "/device.lock"), 5);
  auto a = lock_device(dir, seconds(3));
  EXPECT_FALSE(a);
  EXPECT_TRUE(a.busy);
  EXPECT_EQ(test_support::read_file(dir + "/device.lock"), std::to_string(holder.pid()) + "\n");
  holder.close_stdin();
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/device.lock"));
  EXPECT_TRUE(lock_device(dir, milliseconds(100)));
}

TEST(LockSlow, FreshLockMakesWaiterBusyAfterTheWait) {
  TempDir t;
  const std::string dir = t.sub("s");
  test_support::Child holder({SIGNIN_HELPER, "hold", dir});
  ASSERT_EQ(holder.read_line(), "held");
  const auto t0 = steady_clock::now();
  auto a = lock_device(dir, seconds(3));
  const auto took = steady_clock::now() - t0;
  EXPECT_TRUE(a.busy);
  EXPECT_GE(took, seconds(3));
  EXPECT_LT(took, milliseconds(3000 + 40) + slack);
  holder.close_stdin();
  EXPECT_EQ(holder.wait(), 0);
}

// As root, permissions cannot make a file undeletable; a folder named
// "device.lock" is one that unlink() refuses (EISDIR) for every user.
TEST(LockSlow, UndeletableStaleFileGivesBusyInTime) {
  TempDir t;
  const std::string lock = t.path() + "/device.lock";
  mkdir(lock.c_str(), 0700);
  set_mtime(lock, seconds(-60));
  const auto t0 = steady_clock::now();
  auto a = lock_device(t.path(), seconds(3));
  const auto took = steady_clock::now() - t0;
  EXPECT_TRUE(a.busy);
  EXPECT_GE(took, seconds(3));
  EXPECT_LT(took, milliseconds(3000 + 40) + slack);
}

TEST(LockSlow, EightProcessesHundredRounds) {
  TempDir t;
  const std::string dir = t.sub("s");
  const std::string work = t.sub("w");
  mkdir(work.c_str(), 0700);
  const auto t0 = steady_clock::now();
  std::vector<std::unique_ptr<test_support::Child>> kids;
  for (int i = 0; i < 8; ++i) {
    kids.push_back(
        std::make_unique<test_support::Child>(std::vector<std::string>{SIGNIN_HELPER, "rounds", dir, work, "100"}));
  }
  for (auto& k : kids) {
    auto line = k->read_line(seconds(170));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind("done ", 0), 0u) << *line;
    EXPECT_EQ(k->wait(), 0);
  }
  const auto took = duration_cast<milliseconds>(steady_clock::now() - t0);
  EXPECT_EQ(test_support::read_file(work + "/counter"), "800");
  EXPECT_FALSE(std::filesystem::exists(dir + "/device.lock"));
  std::printf("8 processes x 100 rounds: %lld ms\n", static_cast<long long>(took.count()));
}

}  // namespace
