/*
 * Checks the sys layer against the real system: error texts, UTF-8 and path helpers, child
 * processes, files and the environment. The text helpers run through tables of inputs and expected
 * results, while the process tests start small shell commands and compare the status, output or
 * side effects they leave. Commands are built by one helper that pairs an argument list with the
 * three streams, and the outcome is either a result or an error text. Environment variables and
 * signal handling belong to the whole test process, so a test that changes them affects those that
 * run after it in the same process.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "sys/sys.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::TempDir;

using sys::Stream;
// The order is standard input, output, error. With null input a child cannot wait on the runner's
// terminal, and null error keeps its complaints out of the test log.
constexpr sys::Streams captured_out{Stream::null, Stream::capture, Stream::null};
// The default suits run and spawn_detached; run_capture refuses inherit_all, so capturing tests
// must name their streams.
sys::Command cmd(std::vector<std::string> argv, sys::Streams s = sys::inherit_all) {
  return sys::Command(std::move(argv), s);
}

// Zombie children of this process, read from /proc.
int zombie_children() {
  int n = 0;
  // Entries that are not processes have no readable stat file inside them, and a process can
  // vanish between the listing and the open. Both fail at getline and are skipped, not counted as
  // errors.
  for (auto& e : fs::directory_iterator("/proc")) {
    std::ifstream st(e.path() / "stat");
    std::string line;
    if (!std::getline(st, line)) continue;
    // The command name stands in parentheses and may itself hold blanks or parentheses, so only
    // the last one ends it. In "42 (a) b) Z 7" the text two characters past that point is "Z 7":
    // the state, then the parent's id.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state;
    int ppid;
    if (sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == getpid() && state == 'Z') ++n;
  }
  return n;
}

}  // namespace

// The number is the errno value on Linux and the words are the C library's English text. Later
// tests compare against literal strings of this form, so a change of format breaks them too.
TEST(OsErrorText, DescriptionAndNumber) {
  EXPECT_EQ(sys::os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(sys::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(sys::os_error_text(ETXTBSY), "Text file busy (os error 26)");
}

TEST(Utf8, ValidityAndLossyConversion) {
  // The lossy form puts one U+FFFD (EF BF BD) in place of each longest prefix that could still
  // have begun a valid sequence. E2 82 is such a prefix and gives one mark; after ED only 80 to 9F
  // may follow, so ED A0 80 breaks at once and gives three.
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xD9\xBE\xD9\x84", true, "\xD9\xBE\xD9\x84"},  // Persian
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},  // emoji
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},                                                            // stray byte
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: two subparts
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD"},                              // truncated: one subpart
      {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"x\xE2\x82y", false, "x\xEF\xBF\xBDy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys::is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(sys::utf8_lossy(c.in), c.lossy) << c.in;
  }
}

// Code points at an offset, and how far an ill-formed sequence reaches.
TEST(Utf8, DecodeAtAnOffset) {
  // A length of 0 means ill-formed, and then invalid tells how many bytes belong to the broken
  // sequence. For F0 9F 98 followed by "x" it is 3, so a caller that skips that many lands on the
  // "x" and loses no good text.
  struct Case {
    std::string in;
    size_t at, length;
    char32_t cp;
    size_t invalid;
  } cases[] = {
      {"a\x7F", 1, 1, 0x7F, 0},           {"\xC2\xA0", 0, 2, 0xA0, 0},
      {"x\xE3\x80\x80", 1, 3, 0x3000, 0}, {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF, 0},
      {"\xC0\xA0", 0, 0, 0, 1},                                  // overlong space
      {"\xE0\x80\xA0", 0, 0, 0, 1},                              // overlong space, three bytes
      {"\xED\xA0\x80", 0, 0, 0, 1},                              // surrogate
      {"\xE3\x80", 0, 0, 0, 2},                                  // cut short
      {"\xF0\x9F\x98x", 0, 0, 0, 3},      {"\x80", 0, 0, 0, 1},  // lone continuation byte
  };
  for (const auto& c : cases) {
    // Both outputs start afresh for each case, so a value left by the previous one cannot make a
    // check pass.
    char32_t cp = 0;
    size_t invalid = 0;
    EXPECT_EQ(sys::decode_utf8(c.in, c.at, cp, &invalid), c.length) << c.in;
    if (c.length) EXPECT_EQ(cp, c.cp) << c.in;
    else EXPECT_EQ(invalid, c.invalid) << c.in;
  }
}

// Each ".." cancels the name before it: in "/tmp/zelto-tolvan/../../usr/bin/xterm" two names go
// and "/usr/bin/xterm" is left. With nothing to cancel it is dropped at the root but kept in a
// relative path, so "a/../.." becomes "..". A path that comes out empty is written ".".
TEST(NormalizePath, Lexical) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"//a///b/", "/a/b"},
      {"/tmp/zelto-tolvan/../../usr/bin/xterm", "/usr/bin/xterm"},
      {"/..", "/"},
      {"a/../..", ".."},
      {"", "."},
      {"/", "/"},
      {"a/b/..", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::normalize_path(c.in), c.out) << c.in;
}

// An empty TMPDIR counts as unset. A trailing slash is passed on unchanged, which join_path copes
// with.
TEST(TempDir, FromTmpdir) {
  struct {
    const char* tmpdir;  // nullptr: unset
    const char* want;
  } cases[] = {
      {nullptr, "/tmp"},
      {"", "/tmp"},
      {"/var/x", "/var/x"},
      {"/var/x/", "/var/x/"},
  };
  for (const auto& c : cases) {
    if (c.tmpdir) ::setenv("TMPDIR", c.tmpdir, 1);
    else ::unsetenv("TMPDIR");
    EXPECT_EQ(sys::temp_dir(), c.want);
  }
  ::unsetenv("TMPDIR");
}

TEST(AsciiCase, LowerAndSuffix) {
  // Only A to Z are folded. The last two bytes encode one accented capital, and changing either
  // would alter or break the character.
  EXPECT_EQ(sys::ascii_lower("Setup.APPIMAGE \xC3\x89"), "setup.appimage \xC3\x89");  // bytes >= 0x80 kept
  struct Case {
    const char* s;
    const char* suffix;
    bool ends;
  } cases[] = {
      {"Zelto.AppImage", ".appimage", true},
      {"zelto.appimage", ".appimage", true},
      {"appimage", ".appimage", false},
      {"zelto.appimage.part", ".appimage", false},
      {"", "", true},
  };
  // "appimage" has 8 bytes and the suffix 9, so a text shorter than its suffix must answer false
  // and not be compared from before its start.
  for (const auto& c : cases) EXPECT_EQ(sys::ends_with_ci(c.s, c.suffix), c.ends) << c.s;
}

TEST(JoinPath, OneSeparator) {
  struct Case {
    const char* dir;
    const char* name;
    const char* out;
  } cases[] = {
      {"/tmp", "zelto-update", "/tmp/zelto-update"},
      {"/tmp/", "zelto-update", "/tmp/zelto-update"},
      {"/", "x", "/x"},
      {"", "x", "/x"},
      {"a//", "x", "a//x"},  // lexical only: what is there stays
  };
  // A slash is added unless the folder already ends in one. An empty folder does not, so the
  // result is "/x", an absolute path.
  for (const auto& c : cases) EXPECT_EQ(sys::join_path(c.dir, c.name), c.out) << c.dir << " + " << c.name;
}

TEST(Run, ExitCodesSignalsAndStartFailures) {
  auto ok = sys::run(cmd({"sh", "-c", "exit 7"}));
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok->exited);
  EXPECT_EQ(ok->code, 7);

  // The shell kills itself, since $$ is its own process id. No exit code exists then, which is why
  // callers that want a single number get -1.
  auto killed = sys::run(cmd({"sh", "-c", "kill -9 $$"}));
  ASSERT_TRUE(killed.ok());
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->signal, 9);
  EXPECT_EQ(killed->code_or_minus_one(), -1);

  // A program that cannot be started is an error with the system's reason, not a status with code
  // 127 as a shell would report.
  auto missing = sys::run(cmd({"zelto-no-such-program"}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // Without the search path, a bare name is not looked up on PATH.
  sys::Command exact = cmd({"sh", "-c", "true"});
  exact.search_path = false;
  // The name is now taken as a path from the working folder, so this relies on there being no
  // program called "sh" there.
  EXPECT_FALSE(sys::run(exact).ok());
}

TEST(Run, ArgvIsNeverShellParsed) {
  TempDir d;
  std::string out = d.path() + "/args";
  std::string hostile = "a b; touch " + d.path() + "/pwned $(id) `id` \"q\" 'q'";
  // The second "sh" fills $0, so the hostile text arrives as $1 and the output path as $2. The
  // script quotes both; the file "pwned" could only appear if something on the way parsed the text
  // as a command.
  auto r = sys::run(cmd({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", hostile, out}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(read_file(out), hostile);
  EXPECT_FALSE(fs::exists(d.path() + "/pwned"));
}

TEST(Run, EnvironmentAndWorkingFolder) {
  TempDir d;
  sys::Command c = cmd({"sh", "-c", "printf '%s:%s' \"$ZELTO_X\" \"$(pwd)\""}, captured_out);
  c.env = std::vector<std::string>{"ZELTO_X=1", "PATH=/usr/bin:/bin"};
  c.cwd = d.path();
  auto r = sys::run_capture(c, 1024);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "1:" + d.path());
}

TEST(RunCapture, BoundsOutputAndTime) {
  // This child never stops by itself, so reaching the limit must also end it. The output is cut to
  // exactly 1000 bytes and the status shows no normal exit.
  auto big = sys::run_capture(cmd({"sh", "-c", "yes zzzzzzzz"}, captured_out), 1000);
  ASSERT_TRUE(big.ok());
  EXPECT_TRUE(big->overflow);
  EXPECT_EQ(big->out.size(), 1000u);
  EXPECT_FALSE(big->status.exited);

  auto slow = sys::run_capture(cmd({"sleep", "30"}, captured_out), 1000, 200);
  ASSERT_TRUE(slow.ok());
  EXPECT_TRUE(slow->timed_out);

  // A child that closes its output but keeps running is still bounded.
  auto lingering = sys::run_capture(cmd({"sh", "-c", "exec >&-; sleep 30"}, captured_out), 1000, 200);
  ASSERT_TRUE(lingering.ok());
  EXPECT_TRUE(lingering->timed_out);

  // Five bytes against a limit of five is a full result, not an overflow; that takes a sixth byte.
  auto fine = sys::run_capture(cmd({"printf", "hello"}, captured_out), 5, 5000);
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine->out, "hello");
  EXPECT_FALSE(fine->overflow);
  EXPECT_TRUE(fine->status.exited);
}

TEST(SpawnDetached, ChildrenAreReaped) {
  // Nobody waits for these children here, so without reaping inside sys all 100 would remain as
  // zombies until this process ends.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(sys::spawn_detached(cmd({"true"})).ok());
  // The reapers finish shortly after their children.
  for (int i = 0; i < 200 && zombie_children() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above allows at most 200 rounds of 10 ms, about two seconds, and stops as soon as
  // none are left.
  EXPECT_EQ(zombie_children(), 0);
  EXPECT_FALSE(sys::spawn_detached(cmd({"zelto-no-such-program"})).ok());
}

TEST(Files, ExclusiveCreateRefusesExistingAndLinks) {
  TempDir d;
  std::string p = d.path() + "/f";
  auto a = sys::create_exclusive(p);
  ASSERT_TRUE(a.ok());
  auto b = sys::create_exclusive(p);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "File exists (os error 17)");

  std::string target = d.path() + "/target", link = d.path() + "/link";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, link);
  // O_TRUNC makes the check strict: had the link been followed, the target would be emptied by the
  // open alone, before any write.
  auto viaLink = sys::open_nofollow(link, O_WRONLY | O_TRUNC);
  ASSERT_FALSE(viaLink.ok());
  EXPECT_EQ(viaLink.error(), sys::os_error_text(ELOOP));
  EXPECT_EQ(read_file(target), "keep");
}

TEST(Files, OpenedDescriptorsAreCloseOnExec) {
  TempDir d;
  auto f = sys::create_exclusive(d.path() + "/f");
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(fcntl(f->get(), F_GETFD) & FD_CLOEXEC);
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  TempDir d;
  std::string p = d.path() + "/stamp";
  ASSERT_TRUE(sys::atomic_write(p, "123").ok());
  ASSERT_TRUE(sys::atomic_write(p, "4567").ok());
  EXPECT_EQ(read_file(p), "4567");
  int entries = 0;
  // Anything left beside the stamp, such as a temporary file, would raise the count to 2. The cast
  // only quiets the unused variable warning.
  for (auto& e : fs::directory_iterator(d.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
  auto bad = sys::atomic_write(d.path() + "/missing/x", "1");
  EXPECT_FALSE(bad.ok());
}

TEST(Files, ModesAndFolders) {
  TempDir d;
  std::string nested = d.path() + "/a/b/c";
  ASSERT_TRUE(sys::make_dirs(nested, 0777).ok());
  EXPECT_TRUE(fs::is_directory(nested));
  ASSERT_TRUE(sys::make_dirs(nested, 0777).ok());  // exists: fine

  std::string f = nested + "/x";
  auto fd = sys::create_exclusive(f, 0600);
  ASSERT_TRUE(fd.ok());
  // The mode is set once through the descriptor and once by path. The mask 07777 drops the file
  // type from st_mode but keeps the setuid, setgid and sticky bits, so a stray one would show.
  ASSERT_TRUE(sys::set_mode(fd->get(), 0755).ok());
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_TRUE(sys::set_mode(f, 0644).ok());
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  EXPECT_FALSE(sys::make_dirs(f + "/sub").ok());  // a file in the way
}

TEST(Files, WriteAllAndReadUpTo) {
  TempDir d;
  std::string p = d.path() + "/data";
  std::string big(100000, 'x');
  {
    // The inner block ends the writer's descriptor before the file is opened again for reading.
    auto fd = sys::create_exclusive(p);
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(sys::write_all(fd->get(), big).ok());
  }
  auto fd = sys::open_nofollow(p, O_RDONLY);
  ASSERT_TRUE(fd.ok());
  // The file is far longer than the limit; reading stops there and is still a success.
  auto got = sys::read_up_to(fd->get(), 4096);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->size(), 4096u);
}

TEST(Env, GetAndSet) {
  // An empty value is set, not absent, and the two must stay distinguishable to callers.
  ASSERT_TRUE(sys::set_env("ZELTO_SYS_TEST", ""));
  EXPECT_EQ(sys::get_env("ZELTO_SYS_TEST"), std::optional<std::string>(""));
  unsetenv("ZELTO_SYS_TEST");
  EXPECT_EQ(sys::get_env("ZELTO_SYS_TEST"), std::nullopt);
  EXPECT_FALSE(sys::set_env("BAD=NAME", "1"));
}

TEST(RunCapture, StandardInputAndErrorOptions) {
  // With standard input null a child that reads it sees its end at once.
  sys::Command reader = cmd({"sh", "-c", "cat; echo done"}, captured_out);
  auto r = sys::run_capture(reader, 100, 5000);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "done\n");
  EXPECT_FALSE(r->timed_out);

  sys::Command both = cmd({"sh", "-c", "echo out; echo err >&2"}, {Stream::null, Stream::capture, Stream::capture});
  auto c = sys::run_capture(both, 100, 5000);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->out, "out\n");
  EXPECT_EQ(c->err, "err\n");

  // Much standard error is cut, never an overflow, and never blocks the child.
  sys::Command noisy =
      cmd({"sh", "-c", "head -c 100000 /dev/zero >&2; echo ok"}, {Stream::null, Stream::capture, Stream::capture});
  // The limit of 10 applies to each stream by itself. A pipe on Linux holds 65536 bytes by
  // default, so the 100000 bytes of error text must be read on and thrown away past the limit;
  // otherwise head would block and "ok" would never be printed.
  auto n = sys::run_capture(noisy, 10, 5000);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n->out, "ok\n");
  EXPECT_EQ(n->err.size(), 10u);
  EXPECT_FALSE(n->overflow);
  EXPECT_TRUE(n->status.exited);
}

// What each of the child's three streams is, as the child itself sees it.
TEST(Streams, EachIsWhatTheCommandNames) {
  // For a pipe the link reads like "pipe:[1234]", where the number identifies that pipe. Two
  // different pipes therefore compare unequal.
  auto own = [](int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); };
  TempDir d;
  // The report goes to a file because the child's output streams are themselves under test and may
  // lead to /dev/null.
  const std::string seen = d.path() + "/seen";
  // The child writes where its own three descriptors lead.
  const std::vector<std::string> probe = {
      "python3", "-c",
      "import os, sys\nopen(sys.argv[1], 'w').write(''.join(os.readlink('/proc/self/fd/%d' % i) + '\\n' for i in "
      "range(3)))",
      seen};
  struct Case {
    const char* name;
    sys::Streams streams;
    // Chooses the call, since run refuses captured streams and run_capture refuses a command whose
    // output is not captured.
    bool capture;
    std::vector<std::string> expected;  // "pipe": a pipe made for the child
  };
  const Case cases[] = {
      {"all null", {Stream::null, Stream::null, Stream::null}, false, {"/dev/null", "/dev/null", "/dev/null"}},
      {"all inherited", sys::inherit_all, false, {own(0), own(1), own(2)}},
      {"input null, output and error captured",
       {Stream::null, Stream::capture, Stream::capture},
       true,
       {"/dev/null", "pipe", "pipe"}},
      {"error inherited beside a captured output",
       {Stream::null, Stream::capture, Stream::inherit},
       true,
       {"/dev/null", "pipe", own(2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's report, so a child that writes nothing fails on the line count
    // instead of passing on old lines.
    fs::remove(seen);
    bool ran =
        c.capture ? sys::run_capture(cmd(probe, c.streams), 100, 5000).ok() : sys::run(cmd(probe, c.streams)).ok();
    ASSERT_TRUE(ran);
    std::istringstream lines(read_file(seen));
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);) got.push_back(l);
    ASSERT_EQ(got.size(), 3u);
    for (int fd = 0; fd < 3; ++fd) {
      if (c.expected[fd] != "pipe") {
        EXPECT_EQ(got[fd], c.expected[fd]) << fd;
        continue;
      }
      // A pipe of its own, not one that this process holds.
      EXPECT_EQ(got[fd].rfind("pipe:", 0), 0u) << fd;
      EXPECT_NE(got[fd], own(fd)) << fd;
    }
  }

  // Input is never captured, and only run_capture reads output: such a
  // command is refused before anything starts.
  const std::string invalid = "Invalid argument (os error 22)";
  // touch leaves a file if it ever runs, which lets the last check prove that the refusals came
  // before any start.
  const std::vector<std::string> touch = {"touch", d.path() + "/ran"};
  EXPECT_EQ(sys::run(cmd(touch, {Stream::capture, Stream::null, Stream::null})).error(), invalid);
  EXPECT_EQ(sys::run(cmd(touch, {Stream::null, Stream::capture, Stream::null})).error(), invalid);
  EXPECT_EQ(sys::spawn_detached(cmd(touch, {Stream::null, Stream::null, Stream::capture})).error(), invalid);
  EXPECT_EQ(sys::run_capture(cmd(touch, {Stream::capture, Stream::capture, Stream::null}), 10).error(), invalid);
  EXPECT_EQ(sys::run_capture(cmd(touch, sys::inherit_all), 10).error(), invalid);
  EXPECT_FALSE(fs::exists(d.path() + "/ran"));
}

// With SIGCHLD ignored the system reaps children itself, so waiting for one
// fails (ECHILD): that is an error with the system's text, never a status.
TEST(Run, AFailedWaitIsTheSystemsError) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
  const std::string echild = "No child processes (os error 10)";
  auto plain = sys::run(cmd({"true"}));
  auto timed = sys::run_capture(cmd({"printf", "x"}, captured_out), 100, 5000);
  auto untimed = sys::run_capture(cmd({"printf", "x"}, captured_out), 100);
  // The old handling comes back before the first assertion on the results, because a failed ASSERT
  // leaves the test at once and later tests would then be unable to wait for their children.
  sigaction(SIGCHLD, &old, nullptr);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), echild);
  ASSERT_FALSE(timed.ok());
  EXPECT_EQ(timed.error(), echild);
  ASSERT_FALSE(untimed.ok());
  EXPECT_EQ(untimed.error(), echild);
}
