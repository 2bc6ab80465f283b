// The sign-in directory's name and safety, and the sign-out stamp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include "shared_signin/device.h"
#include "shared_signin/signin.h"
#include "test_support/env.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

using namespace shared_signin;
using test_support::EnvGuard;
using test_support::TempDir;

namespace {

// The standard 64-bit FNV-1a, written out again; its low 32 bits name the folder.
std::string expected_suffix(const std::optional<std::string>& home) {
  uint64_t h = 0xcbf29ce484222325ull;
  if (home) {
    for (unsigned char c : *home) {
      h ^= c;
      h *= 0x100000001b3ull;
    }
  }
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(h & 0xffffffffu));
  return std::string("zelto-signin-") + buf;
}

TEST(Dir, Name) {
  using opt = std::optional<std::string>;
  struct Case {
    const char* name;
    opt signin_dir, runtime, tmpdir, home;
    std::string want;
  } cases[] = {
      {"explicit", "/x/y", "/run/u", "/t", "/home/a", "/x/y"},
      {"explicit relative", "rel/dir", "/run/u", {}, "/home/a", "rel/dir"},
      {"explicit odd bytes", "/x/\xff y", {}, {}, {}, "/x/\xff y"},
      {"empty explicit falls back", "", "/run/u", {}, "/home/a", "/run/u/" + expected_suffix("/home/a")},
      {"runtime dir", {}, "/run/user/1000", "/t", "/home/alice", "/run/user/1000/" + expected_suffix("/home/alice")},
      {"runtime dir with slash", {}, "/run/u/", {}, "/h", "/run/u/" + expected_suffix("/h")},
      {"empty runtime dir", {}, "", "/var/tmp", "/h", "/var/tmp/" + expected_suffix("/h")},
      {"no runtime dir", {}, {}, "/var/tmp", "/h", "/var/tmp/" + expected_suffix("/h")},
      {"nothing set", {}, {}, {}, "/h", "/tmp/" + expected_suffix("/h")},
      {"empty TMPDIR is /tmp", {}, {}, "", "/h", "/tmp/" + expected_suffix("/h")},
      {"no HOME", {}, "/r", {}, {}, "/r/zelto-signin-84222325"},
      {"HOME not UTF-8", {}, "/r", {}, "/home/\xff", "/r/zelto-signin-84222325"},
      {"empty HOME", {}, "/r", {}, "", "/r/zelto-signin-84222325"},
      {"HOME of one byte", {}, "/r", {}, "a", "/r/" + expected_suffix("a")},
      {"HOME UTF-8", {}, "/r", {}, "/home/\xc3\xa9", "/r/" + expected_suffix("/home/\xc3\xa9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env;
    auto put = [&](const char* k, const opt& v) { v ? env.set(k, *v) : env.unset(k); };
    put("ZELTO_SIGNIN_DIR", c.signin_dir);
    put("XDG_RUNTIME_DIR", c.runtime);
    put("TMPDIR", c.tmpdir);
    put("HOME", c.home);
    EXPECT_EQ(signin_dir(), c.want);
  }
  // The formula for one byte, from the other side.
  for (unsigned b : {0x2fu, 0x61u, 0xffu}) {
    if (b >= 0x80) continue;  // a lone high byte is not UTF-8
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(((0x84222325u ^ b) * 0x1b3u) & 0xffffffffu));
    EXPECT_EQ(expected_suffix(std::string(1, static_cast<char>(b))), std::string("zelto-signin-") + buf);
  }
}

TEST(Dir, OnlyOwnRealDirectoriesAreUsed) {
  TempDir t;
  const std::string real = t.sub("real");
  mkdir(real.c_str(), 0700);
  EXPECT_TRUE(check_signin_dir(real).ok());

  const std::string link = t.sub("link");
  symlink(real.c_str(), link.c_str());
  auto r = check_signin_dir(link);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("symbolic link"), std::string::npos) << r.error();

  const std::string file = t.sub("file");
  test_support::write_file(file, "x");
  EXPECT_FALSE(check_signin_dir(file).ok());

  const std::string foreign = t.sub("foreign");
  mkdir(foreign.c_str(), 0777);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0) << "the tests run as root";
  r = check_signin_dir(foreign);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("another user"), std::string::npos) << r.error();

  EXPECT_FALSE(check_signin_dir(t.sub("missing")).ok());
}

TEST(Stamp, Parse) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  } cases[] = {
      {" 123 \n", 123},
      {"+5", 5},
      {"-5", -5},
      {"0", 0},
      {"007", 7},
      {"\t42\r\n", 42},
      {"\xc2\xa0"
       "7\xe3\x80\x80",
       7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"12a", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"1 2", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stamp(c.text), c.want) << c.text;
}

TEST(Stamp, Read) {
  TempDir t;
  const std::string dir = t.sub("d");
  mkdir(dir.c_str(), 0700);
  const std::string stamp = dir + "/signed-out-at";
  struct Case {
    const char* name;
    std::function<void()> make;
    int64_t want;
  } cases[] = {
      {"missing", [] {}, 0},
      {"number", [&] { test_support::write_file(stamp, " 42\n"); }, 42},
      {"negative", [&] { test_support::write_file(stamp, "-5\n"); }, -5},
      {"broken", [&] { test_support::write_file(stamp, "12a\n"); }, 0},
      {"not UTF-8", [&] { test_support::write_file(stamp, "12\xff"); }, 0},
      {"4096 bytes", [&] { test_support::write_file(stamp, "7" + std::string(4095, ' ')); }, 7},
      {"4097 bytes", [&] { test_support::write_file(stamp, "7" + std::string(4096, ' ')); }, 0},
      {"symbolic link to a number",
       [&] {
         test_support::write_file(t.sub("target"), "99\n");
         symlink(t.sub("target").c_str(), stamp.c_str());
       },
       0},
      {"a folder", [&] { mkdir(stamp.c_str(), 0700); }, 0},
      // Without O_NONBLOCK this open would hang until a writer came.
      {"a FIFO", [&] { mkfifo(stamp.c_str(), 0600); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(stamp);
    c.make();
    EXPECT_EQ(read_signed_out_at(dir), c.want);
  }
}

TEST(Stamp, ReadRefusesUnsafeDirectories) {
  TempDir t;
  const std::string real = t.sub("real");
  mkdir(real.c_str(), 0700);
  test_support::write_file(real + "/signed-out-at", "77\n");
  ASSERT_EQ(read_signed_out_at(real), 77);
  // A planted link to a folder with a forged stamp.
  symlink(real.c_str(), t.sub("link").c_str());
  EXPECT_EQ(read_signed_out_at(t.sub("link")), 0);
  // Another user's folder.
  ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
  EXPECT_EQ(read_signed_out_at(real), 0);
}

TEST(Stamp, Write) {
  TempDir t;
  const std::string dir = t.sub("a/b");  // created with its parents
  const int64_t before = now_millis();
  auto first = write_signed_out_stamp(dir);
  ASSERT_TRUE(first);
  EXPECT_GE(*first, before);
  EXPECT_LE(*first, now_millis());
  EXPECT_EQ(test_support::read_file(dir + "/signed-out-at"), std::to_string(*first) + "\n");

  // Within one millisecond, or with a clock behind the stamp: still raised.
  struct Case {
    int64_t current;
    std::function<bool(int64_t)> ok;
  } cases[] = {
      {now_millis() + 1'000'000, [](int64_t) { return true; }},
      {*first, [](int64_t) { return true; }},
      {INT64_MAX, [](int64_t) { return true; }},
  };
  for (const auto& c : cases) {
    test_support::write_file(dir + "/signed-out-at", std::to_string(c.current) + "\n");
    const int64_t now = now_millis();
    auto w = write_signed_out_stamp(dir);
    ASSERT_TRUE(w);
    // max(now, current + 1), the addition wrapping.
    const int64_t plus_one = static_cast<int64_t>(static_cast<uint64_t>(c.current) + 1u);
    EXPECT_GE(*w, std::max(now, plus_one));
    EXPECT_LE(*w, std::max(now_millis(), plus_one));
    EXPECT_EQ(read_signed_out_at(dir), *w);
  }
  auto a = write_signed_out_stamp(dir);
  auto b = write_signed_out_stamp(dir);
  ASSERT_TRUE(a && b);
  EXPECT_GT(*b, *a);

  // Only the stamp is left: the temporary file was renamed into place.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename(), "signed-out-at");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/signed-out-at").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(Stamp, WriteRefusesUnsafeDirectories) {
  TempDir t;
  const std::string real = t.sub("real");
  mkdir(real.c_str(), 0700);
  symlink(real.c_str(), t.sub("link").c_str());
  EXPECT_FALSE(write_signed_out_stamp(t.sub("link")));
  EXPECT_FALSE(std::filesystem::exists(real + "/signed-out-at"));
}

}  // namespace
