// The remote-desktop panel's build: engine lookup, the engine's info line,
// the password rules and the programs each command starts, all with real
// child processes (the stubs in tests/stubs, put first on PATH).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The folder that APPDIR must name for an engine at `p`.
std::string parent(const std::string& p) { return fs::path(p).parent_path().string(); }

// True when no process `pid` exists any more (it was killed and reaped).
::testing::AssertionResult process_gone(const std::string& pid_file) {
  std::ifstream f(pid_file);
  pid_t pid = 0;
  f >> pid;
  // A missing or empty file leaves 0 or no valid pid. kill() with 0 or a negative number addresses
  // process groups, so it must not get that far.
  if (pid <= 0) return ::testing::AssertionFailure() << "the engine wrote no pid to " << pid_file;
  // Signal 0 delivers nothing and just checks that the process exists. A killed child that nobody
  // has waited for still exists as a zombie, so ESRCH shows that it was reaped too.
  if (kill(pid, 0) == -1 && errno == ESRCH) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "engine " << pid << " is still there";
}

TEST_F(RemoteTest, RemoteDesktopBuildIsRecognised) { EXPECT_TRUE(remote::is_remote_desktop_build()); }

TEST_F(RemoteTest, DefaultsAreTheRealPlaces) {
  remote::EngineSearch defaults;
  EXPECT_EQ(defaults.self_exe, "/proc/self/exe");
  EXPECT_EQ(defaults.system_places,
            (std::vector<std::string>{"/opt/zelto-remote-desktop/zeltoremotedesktop", "/usr/bin/zeltoremotedesktop"}));
  auto exe = fs::read_symlink("/proc/self/exe");
  // This compares path text alone; no engine has to stand at any of the places.
  auto candidates = remote::engine_candidates(defaults);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], (exe.parent_path() / "engine" / "zeltoremotedesktop").string());
}

// The default search finds an engine beside the running executable (this test
// binary) and runs it with APPDIR set to that folder.
TEST_F(RemoteTest, EngineBesideTheRunningExecutable) {
  auto dir = fs::read_symlink("/proc/self/exe").parent_path() / "engine";
  fs::remove_all(dir);  // left over from a run that was killed
  // The folder lies beside the test binary, not in m_tmp, so the test removes it itself. The
  // destructor also runs when an ASSERT returns early.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  std::string engine = (dir / "zeltoremotedesktop").string();
  install_engine(engine);

  remote::EngineSearch search;  // the real executable link
  // Paths that do not exist, so an engine installed on the machine cannot be found in place of the
  // copy.
  search.system_places = {m_tmp + "/none-1", m_tmp + "/none-2"};
  EXPECT_EQ(remote::find_rd_engine(search), engine);
  auto info = remote::rd_info(search);
  ASSERT_TRUE(info.ok()) << info.error();
  // nlohmann reads a list of pairs that start with a string as an object, and a list of plain
  // strings, as in the log checks below, as an array.
  EXPECT_EQ(info->dump(),
            json({{"appdir", dir.string()}, {"id", "stub"}, {"installed", true}, {"service", true}}).dump());
}

// What a case puts at one of the three places before the lookup.
enum class Kind { none, file, folder, link_to_file, dangling_link, link_to_folder };

// The first place that is a regular file, with links followed, wins. In "dangling and folder links
// skipped" the first link has no target and the second leads to a folder, so index 2 is expected,
// and it is the link's own path that must run.
TEST_F(RemoteTest, LocationsAreTriedInOrder) {
  struct Case {
    const char* name;
    Kind at[3];
    int expected;  // index of the place, -1 for none
  };
  const Case cases[] = {
      {"all three", {Kind::file, Kind::file, Kind::file}, 0},
      {"opt before usr", {Kind::none, Kind::file, Kind::file}, 1},
      {"usr alone", {Kind::none, Kind::none, Kind::file}, 2},
      {"nowhere", {Kind::none, Kind::none, Kind::none}, -1},
      {"folder of the name is skipped", {Kind::folder, Kind::file, Kind::none}, 1},
      {"link to a file counts", {Kind::link_to_file, Kind::file, Kind::file}, 0},
      {"dangling and folder links skipped", {Kind::dangling_link, Kind::link_to_folder, Kind::link_to_file}, 2},
      {"only a folder", {Kind::none, Kind::folder, Kind::none}, -1},
  };
  // This engine lies outside the three places, so it can be reached through a link alone.
  const std::string real = m_tmp + "/elsewhere/real-engine";
  install_engine(real);
  fs::create_directories(m_tmp + "/elsewhere/a-folder");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 3; ++i) {
      std::string at = place(i);
      // remove_all on a link deletes the link and not its target, so the engine and the folder
      // under "elsewhere" last through all the cases.
      fs::remove_all(at);
      make_parents(at);
      switch (c.at[i]) {
        case Kind::none:
          break;
        case Kind::file:
          install_engine(at);
          break;
        case Kind::folder:
          fs::create_directory(at);
          break;
        case Kind::link_to_file:
          fs::create_symlink(real, at);
          break;
        case Kind::dangling_link:
          fs::create_symlink(m_tmp + "/elsewhere/missing", at);
          break;
        case Kind::link_to_folder:
          fs::create_symlink(m_tmp + "/elsewhere/a-folder", at);
          break;
      }
    }
    // Empties the log so that the counts below belong to this case; removing a file that is not
    // there is no error.
    fs::remove(m_tmp + "/stub.log");

    // The lookup itself starts nothing: after both calls the log holds just the one run made by
    // rd_info.
    auto found = remote::find_rd_engine(m_search);
    auto info = remote::rd_info(m_search);
    ASSERT_TRUE(info.ok()) << info.error();
    // Having no engine is a normal answer for rd_info, not an error, and no program is started to
    // get it.
    if (c.expected < 0) {
      EXPECT_EQ(found, std::nullopt);
      EXPECT_EQ(info->dump(), R"({"installed":false})");
      EXPECT_TRUE(log_lines().empty());
      continue;
    }
    // The place itself runs (a link is not resolved), with APPDIR its folder.
    std::string expected = place(c.expected);
    EXPECT_EQ(found, expected);
    EXPECT_EQ((*info)["appdir"], parent(expected));
    auto log = log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], json({expected, "--zelto-info"}));
  }
}

// The middle place stays empty, so the result tells whether the shell's own folder was tried:
// place 0 if it was, place 2 if not. When the folder cannot be worked out, its entry is left out
// of the list, which then has two members instead of three.
TEST_F(RemoteTest, OwnFolderNeedsTheExecutablePath) {
  install_engine(place(0));
  install_engine(place(2));
  struct Case {
    const char* name;
    std::optional<std::string> link_target;  // nullopt: no link at all
    bool own_folder;
  };
  const Case cases[] = {
      {"link readable", m_tmp + "/app/bin/zelto-shell", true},
      {"path cannot be obtained", std::nullopt, false},
      {"path without a folder", "zelto-shell", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A link of its own for each case, since the one from SetUp can always be read.
    std::string link = m_tmp + "/self-exe-case";
    fs::remove(link);
    if (c.link_target) fs::create_symlink(*c.link_target, link);
    m_search.self_exe = link;
    auto candidates = remote::engine_candidates(m_search);
    EXPECT_EQ(candidates.size(), c.own_folder ? 3u : 2u);
    EXPECT_EQ(remote::find_rd_engine(m_search), c.own_folder ? place(0) : place(2));
  }
}

// The first line whose first non-blank character is a brace is the one parsed, and a later line is
// not tried if that fails. "installed" is always set to true. "id" is kept when "service" is the
// boolean true and otherwise becomes null: `{"service":false,"id":"x"}` loses its id, and the
// string "true" does not count either. With "service" true and no id, none is added. The exit
// status plays no part.
TEST_F(RemoteTest, InfoFromTheEngineOutput) {
  // The object around it adds one level, so 101 levels must parse and 100001 must be refused,
  // without the parser running out of stack.
  std::string deep_ok = std::string(100, '[') + std::string(100, ']');
  std::string too_deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* name;
    std::string out;
    int exit_code;
    std::string expected;
  };
  const Case cases[] = {
      {"members sorted, nested too", R"({"zeta":1,"service":true,"id":"abc","alpha":[2,{"b":1,"a":0}]})", 0,
       R"({"alpha":[2,{"a":0,"b":1}],"id":"abc","installed":true,"service":true,"zeta":1})"},
      {"log lines before the JSON line", "starting\nlistening on 5900\n{\"service\":false,\"id\":\"x\"}\nbye\n", 0,
       R"({"id":null,"installed":true,"service":false})"},
      {"CRLF line ends", "log\r\n{\"service\":true,\"id\":7}\r\nbye\r\n", 0,
       R"({"id":7,"installed":true,"service":true})"},
      {"first brace line is not JSON", "   {not json\n{\"service\":true,\"id\":1}\n", 0,
       R"({"id":null,"installed":true})"},
      {"garbage", "garbage \x01 output", 0, R"({"id":null,"installed":true})"},
      {"nothing", "", 0, R"({"id":null,"installed":true})"},
      {"failure status after the JSON line", R"({"service":true,"id":"a"})", 3,
       R"({"id":"a","installed":true,"service":true})"},
      {"service as a string", R"({"service":"true","id":"a"})", 0, R"({"id":null,"installed":true,"service":"true"})"},
      {"service missing", R"({"id":"a","v":2})", 0, R"({"id":null,"installed":true,"v":2})"},
      {"service true without id", R"({"service":true})", 0, R"({"installed":true,"service":true})"},
      {"installed false replaced", R"({"installed":false,"service":true,"id":1})", 0,
       R"({"id":1,"installed":true,"service":true})"},
      {"invalid UTF-8 replaced",
       "{\"name\":\"a\xff"
       "b\"}",
       0,
       "{\"id\":null,\"installed\":true,\"name\":\"a\xEF\xBF\xBD"
       "b\"}"},
      {"array line skipped", "[1,2]\n{\"a\":1}", 0, R"({"a":1,"id":null,"installed":true})"},
      {"text after the object", R"({"a":1} trailing)", 0, R"({"id":null,"installed":true})"},
      {"tab before the brace", "log\n\t{\"service\":true,\"id\":\"t\"}\nend", 0,
       R"({"id":"t","installed":true,"service":true})"},
      // Unicode white space counts when the line is chosen, but JSON does not
      // accept it, so the line does not parse.
      {"no-break space before the brace", "log\n\xC2\xA0{\"a\":1}", 0, R"({"id":null,"installed":true})"},
      {"no-break space trimmed from the whole output", "\xC2\xA0{\"a\":1}\xC2\xA0", 0,
       R"({"a":1,"id":null,"installed":true})"},
      {"nesting within bounds", "{\"a\":" + deep_ok + "}", 0, "{\"a\":" + deep_ok + ",\"id\":null,\"installed\":true}"},
      {"nesting too deep", "{\"a\":" + too_deep + "}", 0, R"({"id":null,"installed":true})"},
  };
  install_engine(place(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_engine_output(c.out, c.exit_code);
    auto info = remote::rd_info(m_search);
    ASSERT_TRUE(info.ok()) << info.error();
    // Objects keep their keys sorted, so the text can be compared directly. dump() throws on
    // invalid UTF-8, so bad bytes must have been replaced before this point.
    EXPECT_EQ(info->dump(), c.expected);
  }
}

// Called directly, the reader takes any bytes: invalid UTF-8 is replaced first,
// so an overlong blank does not count as white space and a cut sequence at
// the end is not read past.
TEST_F(RemoteTest, InfoReaderTakesRawBytes) {
  // "\xC0\x89" is an overlong tab; once replaced, it is no white space and its line no longer
  // starts with a brace. A lone "\xC9" after the object turns into trailing text, which spoils the
  // parse. The NUL case is 12 bytes long (7 for the object, the NUL, 4 more), and what follows the
  // NUL still counts as output.
  struct Case {
    std::string in, expected;
  };
  const Case cases[] = {
      {"{\"a\":1}", R"({"a":1,"id":null,"installed":true})"},
      {"\xC0\x89{\"a\":1}", R"({"id":null,"installed":true})"},
      {"log\n{\"a\":\"\xF0\x9F\"}", "{\"a\":\"\xEF\xBF\xBD\",\"id\":null,\"installed\":true}"},
      {"{\"a\":1}\xC9", R"({"id":null,"installed":true})"},
      {"\xE2", R"({"id":null,"installed":true})"},
      {std::string("{\"a\":1}\0junk", 12), R"({"id":null,"installed":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(remote::info_from_output(c.in).dump(), c.expected) << c.in;
}

// SetUp installs no engine. The info command reports that as a result, while the two password
// commands fail with a message.
TEST_F(RemoteTest, WithoutAnEngine) {
  auto info = remote::rd_info(m_search);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->dump(), R"({"installed":false})");
  auto fresh = remote::rd_new_password(m_search);
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error(), "engine not installed");
  // This password passes the rules, so the error can come from the lookup alone.
  auto set = remote::rd_set_password("good password", m_search);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "engine not installed");
  // The password rules come before the lookup.
  auto bad = remote::rd_set_password("short", m_search);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "bad password");
  EXPECT_TRUE(log_lines().empty());
}

// Each call looks afresh: an engine installed while the shell runs is used next time.
TEST_F(RemoteTest, EngineInstalledLaterIsFound) {
  EXPECT_EQ(remote::rd_info(m_search)->dump(), R"({"installed":false})");
  install_engine(place(2));
  EXPECT_EQ((*remote::rd_info(m_search))["installed"], true);
}

// Lookup accepts a file by its kind, not by whether it can run, so both engines are found and then
// fail to start. A missing interpreter gives "No such file" although the engine's file is there.
// rd_new_password ignores how the engine ends but must still report that it did not start.
TEST_F(RemoteTest, EngineThatCannotStart) {
  struct Case {
    const char* name;
    std::string content;
    fs::perms mode;
    std::string error;
  };
  const Case cases[] = {
      {"not executable", "#!/bin/sh\n", fs::perms(0644), "Permission denied (os error 13)"},
      {"missing interpreter", "#!/nonexistent/interpreter\n", fs::perms(0755),
       "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(place(0), c.content);
    // Rewriting a file keeps its old mode, so the mode is set again for every case.
    fs::permissions(place(0), c.mode);
    auto info = remote::rd_info(m_search);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), c.error);
    auto fresh = remote::rd_new_password(m_search);
    ASSERT_FALSE(fresh.ok());
    EXPECT_EQ(fresh.error(), c.error);
  }
}

// A broken or hostile engine cannot hold the task forever or fill memory; it
// is killed and reaped.
TEST_F(RemoteTest, EngineOutputAndTimeAreBounded) {
  install_engine(place(0));
  std::string pid_file = m_tmp + "/engine.pid";
  set_env("ZELTO_STUB_ENGINE_PID", pid_file);
  m_search.max_output = 64 * 1024;

  set_env("ZELTO_STUB_ENGINE_MODE", "flood");
  // 1 << 20 is 1048576 bytes, sixteen times the bound of 65536.
  set_env("ZELTO_STUB_ENGINE_FLOOD", std::to_string(1 << 20));
  auto flood = remote::rd_info(m_search);
  ASSERT_FALSE(flood.ok());
  EXPECT_EQ(flood.error(), "engine output too large");
  EXPECT_TRUE(process_gone(pid_file));

  // Output of exactly the bound is still read.
  set_env("ZELTO_STUB_ENGINE_FLOOD", std::to_string(m_search.max_output));
  auto full = remote::rd_info(m_search);
  ASSERT_TRUE(full.ok()) << full.error();
  // The output was accepted but holds no line with a JSON object, so just the two fixed members
  // remain.
  EXPECT_EQ(full->dump(), R"({"id":null,"installed":true})");

  // Long enough for the stub to start and write its pid on a loaded machine.
  m_search.timeout_ms = 1500;
  set_env("ZELTO_STUB_ENGINE_MODE", "hang");
  // Without this, a run that wrote no pid would be judged by the dead process of the run before.
  fs::remove(pid_file);
  auto hang = remote::rd_info(m_search);
  ASSERT_FALSE(hang.ok());
  EXPECT_EQ(hang.error(), "engine timed out");
  EXPECT_TRUE(process_gone(pid_file));
}

// An AppImage sets APPDIR for the shell, and the engine would otherwise inherit that folder. The
// stub reports the value it received as "appdir".
TEST_F(RemoteTest, AppdirIsTheEnginesFolderReplacingAnInheritedOne) {
  set_env("APPDIR", "/somewhere/else");
  install_engine(place(1));
  auto info = remote::rd_info(m_search);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ((*info)["appdir"], parent(place(1)));
}

// A failing status and output that looks like an answer both leave a null result. Failing to start
// the engine or to wait for it is still an error, as other tests here show.
TEST_F(RemoteTest, NewPasswordRunsTheEngineAndIgnoresItsOutcome) {
  install_engine(place(0));
  set_engine_output("{\"password\":\"never used\"}\nnoise", 1);
  auto r = remote::rd_new_password(m_search);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(log_lines(), (std::vector<json>{json({place(0), "--zelto-new-password"})}));
}

// The lower limit counts characters and the upper one bytes: seven two-byte letters make 14 bytes
// and are still too short, while 33 four-byte ones make 132 bytes and are too long. Quotes and NUL
// are refused at any length; the NUL case has 9 characters, so length is not the reason. A program
// argument ends at its first NUL, so such a password could not be passed on whole.
TEST_F(RemoteTest, PasswordRules) {
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string password;
    bool accepted;
  };
  const Case cases[] = {
      {"8 characters", "abcdefgh", true},
      {"7 characters", "abcdefg", false},
      {"empty", "", false},
      {"8 two-byte characters (16 bytes)", times("\xC3\xA9", 8), true},
      {"7 two-byte characters (14 bytes)", times("\xC3\xA9", 7), false},
      {"128 bytes", std::string(128, 'a'), true},
      {"129 bytes", std::string(129, 'a'), false},
      {"32 four-byte characters (128 bytes)", times("\xF0\x9F\x98\x80", 32), true},
      {"33 four-byte characters (132 bytes)", times("\xF0\x9F\x98\x80", 33), false},
      {"blank and backslash", "pass word\\", true},
      {"shell syntax stays text", "$(id);`id`|&>x *", true},
      {"looks like an option", "--zelto-info", true},
      {"double quote", "abc\"defgh", false},
      {"apostrophe", "abc'defgh", false},
      {"NUL inside", std::string("abcd\0efgh", 9), false},
  };
  install_engine(place(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule and the command that applies it are held to the same table, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(remote::password_acceptable(c.password), c.accepted);
    fs::remove(m_tmp + "/stub.log");
    auto r = remote::rd_set_password(c.password, m_search);
    if (!c.accepted) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "bad password");
      // A refused password starts neither pkexec nor the engine.
      EXPECT_TRUE(log_lines().empty());
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    // pkexec gets the engine's path and the password as separate arguments,
    // and the engine receives them unchanged.
    EXPECT_EQ(log_lines(), (std::vector<json>{json({"pkexec", place(0), "--password", c.password}),
                                              json({place(0), "--password", c.password})}));
  }
}

TEST_F(RemoteTest, SetPasswordIgnoresTheExitStatusButNotAMissingPkexec) {
  install_engine(place(2));
  set_env("ZELTO_STUB_EXIT_ENGINE", "1");
  auto failed = remote::rd_set_password("good password", m_search);
  ASSERT_TRUE(failed.ok()) << failed.error();
  EXPECT_TRUE(failed->is_null());
  // One line from pkexec and one from the engine: the failing status came from a run that really
  // took place.
  EXPECT_EQ(log_lines().size(), 2u);

  // With an empty folder as the whole PATH, pkexec cannot be found. The engine still is, because
  // its places are full paths, so the error is about pkexec and not "engine not installed".
  fs::create_directories(m_tmp + "/empty-bin");
  set_env("PATH", m_tmp + "/empty-bin");
  auto missing = remote::rd_set_password("good password", m_search);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// No engine is installed in this test, so success shows that none is looked for. Status 5 from
// systemctl still gives a null result; the error at the end comes from systemctl missing on PATH.
TEST_F(RemoteTest, StartRunsTheUserServiceWithoutLookingForTheEngine) {
  for (const char* status : {"0", "5"}) {
    SCOPED_TRACE(status);
    set_env("ZELTO_STUB_EXIT_SYSTEMCTL", std::string(status));
    fs::remove(m_tmp + "/stub.log");
    auto r = remote::rd_start();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(log_lines(), (std::vector<json>{json({"systemctl", "--user", "start", "zelto-remote-desktop.service"})}));
  }
  fs::create_directories(m_tmp + "/empty-bin");
  set_env("PATH", m_tmp + "/empty-bin");
  auto missing = remote::rd_start();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace

namespace {

// The engine gets nothing of the shell's: its input is empty, so one that
// reads it ends at once whatever the shell's own input is (a terminal under
// `script`, else a pipe that stays open with text in it), and its error lines,
// even a flood of them, stay out of the shell's standard error.
TEST_F(RemoteTest, EngineInputIsEmptyAndItsErrorsStayOut) {
  install_engine(place(0));
  // An engine stuck on its input would run into this limit and give an error; it is well above the
  // 10 seconds checked below, so the two outcomes stay apart.
  m_search.timeout_ms = 20000;
  int held[2] = {-1, -1};
  int saved = -1;
  // The variable tells that the run was given a terminal as standard input, which is then used as
  // it is.
  if (std::getenv("ZELTO_EXPECT_TERMINAL")) {
    ASSERT_TRUE(isatty(STDIN_FILENO)) << "run under a pseudo-terminal";
  } else {
    // The write end stays open, so an engine that inherited this pipe would read the 18 bytes and
    // then wait for more instead of reaching the end.
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(write(held[1], "typed by the user\n", 18), 18);
    // Keeps the real standard input so that it can be put back; a value below zero later means
    // that nothing was replaced.
    saved = dup(STDIN_FILENO);
    dup2(held[0], STDIN_FILENO);
  }

  // The capture redirects the descriptor itself, so lines written by a child that inherited it
  // would be caught as well.
  testing::internal::CaptureStderr();
  const auto t0 = std::chrono::steady_clock::now();
  set_env("ZELTO_STUB_ENGINE_MODE", "stdin");
  auto reader = remote::rd_info(m_search);
  const auto took = std::chrono::steady_clock::now() - t0;
  set_env("ZELTO_STUB_ENGINE_MODE", "errflood");
  auto flood = remote::rd_info(m_search);
  const std::string our_stderr = testing::internal::GetCapturedStderr();
  // Standard input is restored before the first ASSERT on the results, as an early return would
  // leave the pipe in place for later tests.
  if (saved >= 0) {
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(held[0]);
    close(held[1]);
  }

  ASSERT_TRUE(reader.ok()) << reader.error();
  // The empty "stdin" member is what the engine read: not the text in the pipe, just the end of
  // input.
  EXPECT_EQ(reader->dump(), R"({"id":null,"installed":true,"service":false,"stdin":""})");
  EXPECT_LT(took, std::chrono::seconds(10));
  ASSERT_TRUE(flood.ok()) << flood.error();
  EXPECT_EQ(flood->dump(), R"({"id":null,"installed":true,"service":false})");
  EXPECT_EQ(our_stderr.find("stub engine error line"), std::string::npos);
  EXPECT_EQ(our_stderr.find("eeee"), std::string::npos);
}

// With SIGCHLD ignored the system reaps children itself and every wait for
// one fails: each command answers the system's text, never success.
TEST_F(RemoteTest, AFailedWaitAnswersTheSystemsText) {
  install_engine(place(0));
  struct sigaction ignore {};
  struct sigaction old {};
  // Children are then reaped without leaving a status, so waiting for one ends with ECHILD, number
  // 10, once it has exited.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
  auto info = remote::rd_info(m_search);
  auto fresh = remote::rd_new_password(m_search);
  auto set = remote::rd_set_password("good password", m_search);
  auto start = remote::rd_start();
  // All four results are collected first and the old handling is put back before any of them is
  // checked, because a failed ASSERT would leave SIGCHLD ignored for the tests that follow.
  sigaction(SIGCHLD, &old, nullptr);
  // This includes the commands that ignore the exit status: a status that says failure is
  // accepted, but having no status at all is not.
  for (auto* r : {&info, &fresh, &set, &start}) {
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error(), "No child processes (os error 10)");
  }
}

}  // namespace
