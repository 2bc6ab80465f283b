/*
 * Runs installs against the stub package tools and checks the answer, the stubs' log and what is
 * left on disk. A case usually fills the slot with a download, may then disturb the file or the
 * environment, installs, and compares the folders with what it expects. Variables changed with
 * plain setenv are put back by TearDown, because the SetUp methods saved them through m_env.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "catalogue/catalogue.h"
#include "fixture.h"
#include "sys/sys.h"

namespace {

using namespace catalogue_test;

// Puts success and failure into one string, so a table can hold either as its expected answer.
std::string answer_text(const sys::Result<json>& r) { return r ? r->dump() : "error: " + r.error(); }

class Install : public catalogue_test::Sandbox {};

// The kind AppImage, in either spelling, wins over the file name: tool.deb with APPIMAGE is copied
// to Applications and starts no tool. An absent or empty kind leaves the choice to the name, while
// the kind deb does not make Setup.msi acceptable. A tool killed by a signal answers -1 in place
// of an exit code.
TEST_F(Install, KindChoiceAndPackageToolOutcomes) {
  struct Case {
    const char* file;
    std::optional<std::string> kind;
    const char* apt_exit;    // ZELTO_STUB_APT_EXIT, or null
    const char* apt_signal;  // ZELTO_STUB_APT_SIGNAL, or null
    const char* answer;      // JSON, "APPS/…" standing for the Applications folder
    bool tool_runs;
  } cases[] = {
      {"tool.deb", std::nullopt, nullptr, nullptr, R"({"exit":0})", true},
      {"tool.deb", std::nullopt, "100", nullptr, R"({"exit":100})", true},
      {"tool.deb", std::nullopt, nullptr, "9", R"({"exit":-1})", true},
      {"tool.deb", std::nullopt, nullptr, "15", R"({"exit":-1})", true},
      {"Tool.DEB", "", nullptr, nullptr, R"({"exit":0})", true},
      {"Setup.exe", std::nullopt, nullptr, nullptr, "error: unknown package kind", false},
      {"Setup.msi", "deb", nullptr, nullptr, "error: unknown package kind", false},
      {"Setup.exe", "AppImage", nullptr, nullptr, R"({"exit":0,"path":"APPS/Setup.exe"})", false},
      {"tool.deb", "APPIMAGE", nullptr, nullptr, R"({"exit":0,"path":"APPS/tool.deb"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " kind=" + c.kind.value_or("(none)"));
    ::truncate(m_stub_log.c_str(), 0);
    // Unset when the case has no value, so that one from the case before does not leak in.
    c.apt_exit ? ::setenv("ZELTO_STUB_APT_EXIT", c.apt_exit, 1) : ::unsetenv("ZELTO_STUB_APT_EXIT");
    c.apt_signal ? ::setenv("ZELTO_STUB_APT_SIGNAL", c.apt_signal, 1) : ::unsetenv("ZELTO_STUB_APT_SIGNAL");

    const std::string bytes = std::string("package bytes of ") + c.file;
    const std::string pub = download(c.file, bytes, bytes.size());
    auto r = catalogue::tolvan_install_blocking(m_slot, c.kind);

    std::string want = c.answer;
    if (auto at = want.find("APPS"); at != std::string::npos) want.replace(at, 4, apps());
    EXPECT_EQ(answer_text(r), want);

    auto calls = stub_calls();
    if (c.tool_runs) {
      // The log holds pkexec's call and then apt-get's own; in the latter the file is item 3,
      // after apt-get, install and -y.
      ASSERT_EQ(calls.size(), 2u);
      // The tool is handed the download under a private name beside it.
      const std::string file = calls[1].at(3).get<std::string>();
      EXPECT_EQ(file.rfind(downloads() + "/.", 0), 0u) << file;
      EXPECT_TRUE(file.ends_with(std::string("-") + c.file)) << file;
      EXPECT_EQ(calls[0], json({"pkexec", "apt-get", "install", "-y", file}));
      EXPECT_EQ(calls[1], json({"apt-get", "install", "-y", file}));
    } else {
      EXPECT_TRUE(calls.empty());
    }

    // A refused kind leaves the file at its public name; once the tool has run, even with exit 100
    // or a signal, the download is gone.
    const bool kept = !r && r.error() == "unknown package kind";
    EXPECT_EQ(names_in(downloads()), kept ? Names{c.file} : Names{});
    if (kept) {
      EXPECT_EQ(read_file(pub), bytes);
      ::unlink(pub.c_str());
    }
    if (r && r->contains("path")) {
      const std::string target = (*r)["path"];
      EXPECT_EQ(read_file(target), bytes);
      EXPECT_EQ(mode_of(target), 0755);
    }
    // The slot is empty whatever happened.
    EXPECT_EQ(answer_text(catalogue::tolvan_install_blocking(m_slot, c.kind)), "error: no download in progress");
  }
}

TEST_F(Install, PackageToolThatCannotStartKeepsTheDownload) {
  // PATH will name only this empty folder, so not even the stubs are found and starting the tool
  // fails with ENOENT, which is 2.
  const std::string empty = m_root + "/nothing-here";
  ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
  ::setenv("PATH", empty.c_str(), 1);
  const std::string pub = download("tool.deb", "deb bytes");
  EXPECT_EQ(answer_text(catalogue::tolvan_install_blocking(m_slot, std::nullopt)),
            "error: No such file or directory (os error 2)");
  EXPECT_EQ(names_in(downloads()), Names{"tool.deb"});
  EXPECT_EQ(read_file(pub), "deb bytes");
}

// An install accepts only the very file its begin created, at the size that was written. On
// failure the slot's own file is deleted, whereas a different regular file found at the name
// stays, since it may belong to a newer begin.
TEST_F(Install, IncompleteOrMissingDownloads) {
  struct Case {
    const char* what;
    std::function<void(Install&)> prepare;
    const char* error;
    Names left;  // in the download folder afterwards
  } cases[] = {
      {"no begin", [](Install&) {}, "no download in progress", {}},
      {"announced size not reached", [](Install& t) { t.download("a.deb", "12345", 10); }, "incomplete download", {}},
      {"begun, nothing written",
       [](Install& t) { ASSERT_TRUE(catalogue::tolvan_begin(t.m_slot, "a.deb", std::nullopt)); },
       "incomplete download",
       {}},
      {"begun, nothing written, then a newer begin's empty file at the name",
       [](Install& t) {
         auto p = catalogue::tolvan_begin(t.m_slot, "a.deb", std::nullopt);
         ASSERT_TRUE(p);
         ::unlink(p->get<std::string>().c_str());
         // This file is empty just like the slot's own was, so size cannot tell them apart, and it
         // still has to survive.
         ASSERT_TRUE(sys::create_exclusive(p->get<std::string>(), 0666));
       },
       "incomplete download",
       {"a.deb"}},
      {"file gone", [](Install& t) { ::unlink(t.download("a.deb", "12345").c_str()); }, "incomplete download", {}},
      {"replaced by a newer begin's still empty file",
       [](Install& t) {
         // What a begin of the same name does before it takes the slot's lock;
         // its file must still be there for its chunks once it has the lock.
         auto p = t.download("a.deb", "12345");
         ::unlink(p.c_str());
         ASSERT_TRUE(sys::create_exclusive(p, 0666));
       },
       "incomplete download",
       {"a.deb"}},
      {"replaced by another file of the written size",
       [](Install& t) {
         auto p = t.download("a.deb", "12345");
         ::unlink(p.c_str());
         // Five bytes again, but another file: a check of the size alone would accept it.
         write_file(p, "54321");
       },
       "incomplete download",
       {"a.deb"}},
      {"file grew behind the slot's back",
       [](Install& t) { write_file(t.download("a.deb", "12345"), "123456"); },
       "incomplete download",
       {}},
      {"file replaced by a link",
       [](Install& t) {
         auto p = t.download("a.deb", "12345");
         // The link's target has the expected size, so following the link would hide the swap.
         write_file(t.m_root + "/other", "12345");
         ::unlink(p.c_str());
         ASSERT_EQ(::symlink((t.m_root + "/other").c_str(), p.c_str()), 0);
       },
       "incomplete download",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(*this);
    EXPECT_EQ(answer_text(catalogue::tolvan_install_blocking(m_slot, std::nullopt)), std::string("error: ") + c.error);
    EXPECT_EQ(names_in(downloads()), c.left);
    EXPECT_TRUE(stub_calls().empty());
    EXPECT_EQ(answer_text(catalogue::tolvan_install_blocking(m_slot, std::nullopt)), "error: no download in progress");
    for (const auto& n : c.left) ::unlink((downloads() + "/" + n).c_str());
  }
  // Only the link was deleted, not the file it pointed to.
  EXPECT_EQ(read_file(m_root + "/other"), "12345");
}

TEST_F(Install, PoisonedSlotIsReported) {
  download("a.deb", "12345");
  try {
    auto g = m_slot.lock();
    throw 1;
  } catch (int) {}
  EXPECT_EQ(answer_text(catalogue::tolvan_install_blocking(m_slot, std::nullopt)), "error: state poisoned");
  EXPECT_EQ(names_in(downloads()), Names{"a.deb"});
}

TEST_F(Install, AppImageGoesToApplicationsIsListedAndLaunches) {
  const std::string marker = m_root + "/ran";
  // The script writes to a .tmp name and then renames it, so the marker appears only with its full
  // content and wait_for_file cannot return too early.
  const std::string program =
      "#!/bin/sh\necho \"$0\" > '" + marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n";
  const std::string name = "Zelto-Chat-2.4.1-x86_64.AppImage";
  download(name, program, program.size());

  auto r = catalogue::tolvan_install_blocking(m_slot, std::nullopt);
  const std::string target = apps() + "/" + name;
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), R"({"exit":0,"path":")" + target + R"("})");
  EXPECT_EQ(read_file(target), program);
  EXPECT_EQ(mode_of(target), 0755);
  EXPECT_EQ(names_in(downloads()), Names{});
  EXPECT_EQ(names_in(apps()), Names{name});

  // The key is the whole file name, the name drops the .AppImage ending, and the version is the
  // 2.4.1 found inside it. Both sides are dumped with sorted keys, so the strings can be compared.
  EXPECT_EQ(
      catalogue::tolvan_installed_blocking()->dump(),
      json::array({{{"key", name}, {"location", target}, {"name", "Zelto-Chat-2.4.1-x86_64"}, {"version", "2.4.1"}}})
          .dump());

  // The path goes in with quotes around it; the $0 read back below has none, so they must be
  // stripped before the start.
  auto l = catalogue::tolvan_launch("\"" + target + "\"");
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->dump(), "null");
  ASSERT_TRUE(catalogue_test::wait_for_file(marker));
  EXPECT_EQ(read_file(marker), target + "\n");
}

// Every way an AppImage install can fail leaves the download at its name, the
// Applications folder as it was, and no copy behind.
TEST_F(Install, AppImageFailuresChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(Install&)> prepare;
    const char* error;
  } cases[] = {
      {"HOME unset", [](Install&) { ::unsetenv("HOME"); }, "no home"},
      {"HOME empty", [](Install&) { ::setenv("HOME", "", 1); }, "no home"},
      {"HOME not UTF-8", [](Install& t) { ::setenv("HOME", (t.m_root + "/h\xff").c_str(), 1); }, "no home"},
      {"HOME is a file",
       [](Install& t) {
         // A regular file cannot hold an Applications folder, which gives ENOTDIR, 20.
         write_file(t.m_root + "/file", "");
         ::setenv("HOME", (t.m_root + "/file").c_str(), 1);
       },
       "Not a directory (os error 20)"},
      {"a folder holds the program's name",
       [](Install& t) {
         ASSERT_EQ(::mkdir(t.apps().c_str(), 0755), 0);
         // A file cannot take the place of a folder, so the install fails at the target name and
         // must leave no copy beside it.
         ASSERT_EQ(::mkdir((t.apps() + "/Zelto-Tool.AppImage").c_str(), 0755), 0);
       },
       "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("HOME", m_home.c_str(), 1);
    const std::string pub = download("Zelto-Tool.AppImage", "new program");
    c.prepare(*this);
    // apps() is built from m_home, not from the HOME that the case changed, and a folder that is
    // not there yet lists as empty.
    const Names apps_before = names_in(apps());
    EXPECT_EQ(answer_text(catalogue::tolvan_install_blocking(m_slot, std::nullopt)), std::string("error: ") + c.error);
    EXPECT_EQ(names_in(downloads()), Names{"Zelto-Tool.AppImage"});
    EXPECT_EQ(read_file(pub), "new program");
    ::setenv("HOME", m_home.c_str(), 1);
    EXPECT_EQ(names_in(apps()), apps_before);
    ::unlink(pub.c_str());
  }
}

}  // namespace
