#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "download/download.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::base64;
using test_support::mode_of;
using test_support::read_file;
using test_support::write_file;

class Download : public ::testing::Test {
 protected:
  test_support::TempDir m_dir{"zelto-download-test"};
  std::string m_root = m_dir.path();
  std::string m_folder = m_root + "/downloads";  // not made yet: begin prepares it
};

TEST_F(Download, BeginMakesTheFolderAndChunksAppend) {
  download::Slot slot;
  const std::string folder = m_root + "/a/b/downloads";  // missing parents are made too
  auto path = download::begin(slot, folder, "../x/Setup.exe", 8);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->get<std::string>(), folder + "/Setup.exe");
  EXPECT_EQ(read_file(folder + "/Setup.exe"), "");
  const struct {
    const char* text;
    uint64_t written;
  } steps[] = {{"QQ==", 1}, {"", 1}, {"QkNERUZHSA==", 8}, {"SQ", 9}};  // the last goes past the total
  for (const auto& s : steps) {
    auto r = download::chunk(slot, s.text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->written, s.written) << s.text;
    EXPECT_EQ(r->total, 8u);
  }
  EXPECT_EQ(read_file(folder + "/Setup.exe"), "ABCDEFGHI");
}

TEST_F(Download, ChunkErrorsLeaveTheSlotAlone) {
  download::Slot slot;
  // Decoding comes before the slot is looked at.
  EXPECT_EQ(download::chunk(slot, "QU-D").error(), "bad base64");
  EXPECT_EQ(download::chunk(slot, "QUJD").error(), "no download in progress");

  auto path = download::begin(slot, m_folder, "a.deb", std::nullopt);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(download::chunk(slot, "QUJD")->written, 3u);
  EXPECT_EQ(download::chunk(slot, "QU\vJD").error(), "bad base64");
  ASSERT_EQ(::unlink(path->get<std::string>().c_str()), 0);
  // Appending never creates the file again.
  EXPECT_EQ(download::chunk(slot, "QUJD").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(::access(path->get<std::string>().c_str(), F_OK), -1);
  EXPECT_EQ(slot.lock()->state().written, 3u);
}

TEST_F(Download, BeginNameErrorsWriteNothing) {
  download::Slot slot;
  EXPECT_EQ(download::begin(slot, m_folder, "..exe", 1).error(), "unsupported installer kind");
  EXPECT_EQ(download::begin(slot, m_folder, "///", 1).error(), "bad installer name");
  EXPECT_EQ(::access(m_folder.c_str(), F_OK), -1);
  EXPECT_FALSE(slot.lock()->state().path);
}

TEST_F(Download, SecondBeginStartsAFreshFile) {
  download::Slot slot;
  auto first = download::begin(slot, m_folder, "one.deb", 3)->get<std::string>();
  download::chunk(slot, "QUJD");
  struct stat before;
  ASSERT_EQ(::stat(first.c_str(), &before), 0);
  // A hard link stands for a program still running from the old file.
  const std::string held = m_root + "/held";
  ASSERT_EQ(::link(first.c_str(), held.c_str()), 0);

  auto second = download::begin(slot, m_folder, "two.deb", std::nullopt)->get<std::string>();
  EXPECT_EQ(read_file(first), "ABC");  // another name leaves the first file
  auto st = slot.lock()->state();
  EXPECT_EQ(st.path, second);
  EXPECT_EQ(st.total, 0u);
  EXPECT_EQ(st.written, 0u);

  auto again = download::begin(slot, m_folder, "one.deb", 5)->get<std::string>();
  EXPECT_EQ(again, first);
  EXPECT_EQ(read_file(first), "");    // the same name starts empty ...
  EXPECT_EQ(read_file(held), "ABC");  // ... without cutting the old file
  struct stat after;
  ASSERT_EQ(::stat(first.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_F(Download, FilesHaveTheUsualModes) {
  mode_t old = ::umask(022);
  download::Slot slot;
  auto path = download::begin(slot, m_folder, "x.AppImage", 0)->get<std::string>();
  ::umask(old);
  EXPECT_EQ(mode_of(path), 0644);
  EXPECT_EQ(mode_of(m_folder), 0755);
}

TEST_F(Download, ChunksFromTwoThreadsDoNotInterleave) {
  download::Slot slot;
  const size_t block = 48 * 1024;  // a multiple of 3: no padding inside
  const int per_thread = 40;
  auto path = download::begin(slot, m_folder, "x.deb", 2 * per_thread * block)->get<std::string>();
  std::atomic<int> failures{0};
  auto feed = [&](char c) {
    const std::string text = base64(std::string(block, c));
    for (int i = 0; i < per_thread; ++i)
      if (!download::chunk(slot, text).ok()) ++failures;
  };
  std::thread a(feed, 'a'), b(feed, 'b');
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string data = read_file(path);
  ASSERT_EQ(data.size(), 2 * per_thread * block);
  EXPECT_EQ(slot.lock()->state().written, data.size());
  int count_a = 0;
  for (size_t off = 0; off < data.size(); off += block) {
    std::string_view chunk(data.data() + off, block);
    ASSERT_EQ(chunk.find_first_not_of(chunk[0]), std::string_view::npos) << "mixed block at " << off;
    count_a += chunk[0] == 'a';
  }
  EXPECT_EQ(count_a, per_thread);
}

TEST_F(Download, PoisonedSlotAnswersStatePoisoned) {
  download::Slot slot;
  ASSERT_TRUE(download::begin(slot, m_folder, "a.deb", 0).ok());
  try {
    auto g = slot.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {}
  EXPECT_EQ(download::begin(slot, m_folder, "a.deb", 0).error(), "state poisoned");
  EXPECT_EQ(download::chunk(slot, "QUJD").error(), "state poisoned");
  EXPECT_EQ(download::chunk(slot, "*").error(), "bad base64");
  // A holder that returns normally does not poison.
  download::Slot fine;
  { auto g = fine.lock(); }
  EXPECT_TRUE(fine.lock().ok());
}

// Hostile download folders: another user's folder, links in place of the
// folder or of the file. Nothing outside the folder may change.
struct HostileCase {
  const char* name;
  std::function<void(const std::string& root, const std::string& folder)> setup;
  std::string begin_error;  // empty: begin succeeds
};

TEST_F(Download, HostileFolders) {
  const std::string denied = "Permission denied (os error 13)";
  auto foreign = [](mode_t mode) {
    return [mode](const std::string&, const std::string& folder) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    };
  };
  const HostileCase cases[] = {
      {"foreign 0700", foreign(0700), denied},
      {"foreign 0755", foreign(0755), denied},
      {"foreign 0777", foreign(0777), denied},
      {"foreign 1777", foreign(01777), denied},
      {"link to a folder",
       [](const std::string& root, const std::string& folder) {
         ::mkdir((root + "/elsewhere").c_str(), 0700);
         ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), folder.c_str()), 0);
       },
       denied},
      {"dangling link",
       [](const std::string& root, const std::string& folder) {
         ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), folder.c_str()), 0);
       },
       denied},
      {"plain file", [](const std::string&, const std::string& folder) { write_file(folder, "x"); }, denied},
      {"own folder 0777",
       [](const std::string&, const std::string& folder) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = m_root + "/" + std::to_string(&c - cases);
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    const std::string folder = root + "/downloads";
    c.setup(root, folder);
    download::Slot slot;
    auto r = download::begin(slot, folder, "Setup.exe", 3);
    if (c.begin_error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(mode_of(folder), 0755);
      EXPECT_TRUE(download::chunk(slot, "QUJD").ok());
      EXPECT_EQ(read_file(folder + "/Setup.exe"), "ABC");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.begin_error);
      EXPECT_EQ(::access((folder + "/Setup.exe").c_str(), F_OK), -1);
      EXPECT_EQ(::access((root + "/elsewhere/Setup.exe").c_str(), F_OK), -1);
      EXPECT_EQ(slot.lock()->state().path, std::nullopt);
    }
  }
}

TEST_F(Download, LinksInPlaceOfTheFile) {
  const std::string target = m_root + "/precious";
  write_file(target, "keep me");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  download::Slot slot;

  // Planted before begin: begin drops the link and makes a real file.
  ASSERT_EQ(::mkdir(m_folder.c_str(), 0755), 0);
  const std::string path = m_folder + "/Setup.exe";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  ASSERT_TRUE(download::begin(slot, m_folder, "Setup.exe", 0).ok());
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(download::chunk(slot, "QUJD").ok());

  // Swapped in after begin: the chunk refuses to follow it.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(download::chunk(slot, "QUJD").error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(slot.lock()->state().written, 3u);
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(mode_of(target), 0600);
}

}  // namespace
