// Cases where the install and launch take a safer road than a plain reading
// would: a private name for the download while it is installed, a copy that
// replaces an installed program only when whole, and a launch path that is
// tested exactly as it is started.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "catalogue/catalogue.h"
#include "fixture.h"

namespace {

using namespace catalogue_test;

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

// Compares big contents without printing them.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << (got.size() == want.size() ? " (same size, other bytes)" : "");
}

class Mended : public catalogue_test::Sandbox, public ::testing::WithParamInterface<const char*> {
 protected:
  void begin_again(const std::string& name, const std::string& bytes, const std::string& expect_path) {
    auto p = catalogue::tolvan_begin(m_slot, name, std::nullopt);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, json(expect_path));
    auto w = catalogue::tolvan_chunk(m_slot, catalogue_test::base64(bytes));
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(*w, json(bytes.size()));
  }
  void chunk_more(const std::string& more, size_t written) {
    auto w = catalogue::tolvan_chunk(m_slot, catalogue_test::base64(more));
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(*w, json(written));
  }

  // A begin of the same name while the package tool runs: the tool keeps
  // its whole file, and the new download is not touched when the install ends.
  void begin_during_package_tool() {
    const std::string hold = m_root + "/hold";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    ::setenv("ZELTO_STUB_APT_HOLD", hold.c_str(), 1);
    const std::string a = pattern(300000, 'a'), b1 = pattern(1000, 'b'), b2 = pattern(2000, 'c');
    const std::string pub = download("tool.deb", a, a.size());

    auto install = std::async(std::launch::async, [this] { return catalogue::tolvan_install_blocking(m_slot, {}); });
    // The stub opens the FIFO once it has logged; our end opens only then.
    int w = -1;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         w < 0 && std::chrono::steady_clock::now() < end;) {
      w = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(w, 0) << "the package tool never started";
    struct Release {
      int fd;
      ~Release() { ::close(fd); }
    } release{w};

    auto calls = stub_calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::string tool_file = calls[1].at(3);
    begin_again("tool.deb", b1, pub);
    EXPECT_TRUE(same_bytes(read_file(tool_file), a));
    ::close(release.fd);
    release.fd = -1;

    auto r = install.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), R"({"exit":0})");
    EXPECT_EQ(::access(tool_file.c_str(), F_OK), -1);
    chunk_more(b2, b1.size() + b2.size());
    EXPECT_TRUE(same_bytes(read_file(pub), b1 + b2));
    EXPECT_EQ(names_in(downloads()), Names{"tool.deb"});
  }

  // A begin of the same name once the install has taken the download: the
  // copy is of the old download, whole; the new one keeps its file.
  void begin_during_copy() {
    const std::string name = "Zelto-Tool-1.0.AppImage";
    const std::string a = pattern(500000, 'a'), b1 = pattern(100, 'b'), b2 = pattern(200, 'c');
    const std::string pub = download(name, a, a.size());
    auto taken = catalogue::take_download(m_slot);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_NE(taken->path, pub);
    begin_again(name, b1, pub);

    auto r = catalogue::install_taken(*taken, "");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), json({{"exit", 0}, {"path", apps() + "/" + name}}).dump());
    EXPECT_TRUE(same_bytes(read_file(apps() + "/" + name), a));
    chunk_more(b2, b1.size() + b2.size());
    EXPECT_TRUE(same_bytes(read_file(pub), b1 + b2));
    EXPECT_EQ(names_in(downloads()), Names{name});
  }

  // A copy that fails part-way (the file size limit) leaves the installed
  // program byte for byte as it was and no partial file in Applications.
  void failed_copy_over_installed() {
    const std::string name = "Zelto-Tool.AppImage";
    ASSERT_EQ(::mkdir(apps().c_str(), 0755), 0);
    write_file(apps() + "/" + name, "old program", 0755);
    const std::string big = pattern(1 << 20, 'n');
    const std::string pub = download(name, big, big.size());

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = catalogue::tolvan_install_blocking(m_slot, {});
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File too large (os error 27)");
    EXPECT_EQ(read_file(apps() + "/" + name), "old program");
    EXPECT_EQ(mode_of(apps() + "/" + name), 0755);
    EXPECT_EQ(names_in(apps()), Names{name});
    EXPECT_EQ(catalogue::tolvan_installed_blocking()->size(), 1u);
    EXPECT_TRUE(same_bytes(read_file(pub), big));  // the download is kept at its name
  }

  // An installed name that is a link is replaced, not written through.
  void link_at_target_replaced() {
    const std::string name = "Zelto-Tool.AppImage";
    ASSERT_EQ(::mkdir(apps().c_str(), 0755), 0);
    write_file(m_root + "/elsewhere", "someone else's file", 0644);
    ASSERT_EQ(::symlink((m_root + "/elsewhere").c_str(), (apps() + "/" + name).c_str()), 0);
    download(name, "new program");
    auto r = catalogue::tolvan_install_blocking(m_slot, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(m_root + "/elsewhere"), "someone else's file");
    EXPECT_EQ(mode_of(m_root + "/elsewhere"), 0644);
    struct stat st;
    ASSERT_EQ(::lstat((apps() + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(apps() + "/" + name), "new program");
  }

  // The word test sees the path that is started: no "..", no relative
  // names, nothing after a NUL.
  void launch_paths() {
    ASSERT_EQ(::mkdir((m_root + "/tools").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((m_root + "/zelto").c_str(), 0755), 0);
    const std::string marker = m_root + "/ran";
    write_file(m_root + "/tools/editor", "#!/bin/sh\ntouch '" + marker + "'\n", 0755);
    write_file(m_root + "/zelto-app", "#!/bin/sh\ntouch '" + marker + "'\n", 0755);
    ASSERT_EQ(::chdir(m_root.c_str()), 0);
    struct Case {
      std::string path;
      const char* error;
    } cases[] = {
        {"/tmp/zelto-tolvan/../../usr/bin/xterm", "not a Zelto program"},
        {m_root + "/zelto/../tools/editor", "not a Zelto program"},
        {m_root + "/zelto/..//./tools/editor", "not a Zelto program"},
        {"zelto-app", "not installed"},
        {"./zelto-app", "not installed"},
        {"zelto/../zelto-app", "not installed"},
        {m_root + "/tools/editor" + std::string(1, '\0') + "zelto", "not installed"},
        {std::string(1, '\0') + m_root + "/zelto-app", "not installed"},
    };
    for (const auto& c : cases) {
      auto r = catalogue::tolvan_launch(c.path);
      EXPECT_FALSE(r) << c.path;
      if (!r) {
        EXPECT_EQ(r.error(), c.error) << c.path;
      }
    }
    // The same program by its plain absolute name does start.
    ASSERT_TRUE(catalogue::tolvan_launch(m_root + "/zelto/../zelto-app"));
    EXPECT_TRUE(catalogue_test::wait_for_file(marker));
    ASSERT_EQ(::chdir("/"), 0);
  }
};

TEST_P(Mended, Case) {
  const std::string c = GetParam();
  if (c == "begin_during_package_tool") begin_during_package_tool();
  else if (c == "begin_during_copy") begin_during_copy();
  else if (c == "failed_copy_over_installed") failed_copy_over_installed();
  else if (c == "link_at_target_replaced") link_at_target_replaced();
  else if (c == "launch_paths") launch_paths();
  else FAIL() << "unknown case " << c;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Mended,
                         ::testing::Values("begin_during_package_tool", "begin_during_copy",
                                           "failed_copy_over_installed", "link_at_target_replaced", "launch_paths"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
