#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fixture.h"
#include "sys/sys.h"

namespace {

using update_test::base64;
using update_test::mode_of;
using update_test::read_file;
using update_test::write_file;

class Download : public update_test::Sandbox {
 protected:
  std::vector<std::string> m_events;
  update::EmitProgress emit() {
    return [this](const nlohmann::ordered_json& j) { m_events.push_back(j.dump()); };
  }
};

TEST_F(Download, BeginChunksAndProgress) {
  // Missing parents of the folder are made too.
  ::setenv("TMPDIR", (m_root + "/a/b").c_str(), 1);
  update::UpdateSlot slot;
  auto path = update::update_begin(slot, "../x/Setup.exe", 8);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->get<std::string>(), m_root + "/a/b/zelto-update/Setup.exe");
  EXPECT_EQ(read_file(m_root + "/a/b/zelto-update/Setup.exe"), "");

  auto r = update::update_chunk(slot, "QQ==", emit());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), "1");
  r = update::update_chunk(slot, "", emit());  // nothing appended, event all the same
  EXPECT_EQ(r->dump(), "1");
  r = update::update_chunk(slot, "QkNERUZHSA==", emit());
  EXPECT_EQ(r->dump(), "8");
  r = update::update_chunk(slot, "SQ", emit());  // past the announced total
  EXPECT_EQ(r->dump(), "9");
  EXPECT_EQ(read_file(path->get<std::string>()), "ABCDEFGHI");
  EXPECT_EQ(m_events, (std::vector<std::string>{
                          R"({"received":1,"total":8,"percent":13})",
                          R"({"received":1,"total":8,"percent":13})",
                          R"({"received":8,"total":8,"percent":100})",
                          R"({"received":9,"total":8,"percent":100})",
                      }));
}

TEST_F(Download, ChunkErrorsLeaveTheSlotAlone) {
  update::UpdateSlot slot;
  // Decoding comes before the slot is looked at.
  EXPECT_EQ(update::update_chunk(slot, "QU-D", emit()).error(), "bad base64");
  EXPECT_EQ(update::update_chunk(slot, "QUJD", emit()).error(), "no download in progress");

  auto path = update::update_begin(slot, "a.deb", std::nullopt);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(update::update_chunk(slot, "QUJD", emit())->dump(), "3");
  EXPECT_EQ(update::update_chunk(slot, "QU\vJD", emit()).error(), "bad base64");
  ASSERT_EQ(::unlink(path->get<std::string>().c_str()), 0);
  // Appending never creates the file again.
  EXPECT_EQ(update::update_chunk(slot, "QUJD", emit()).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(::access(path->get<std::string>().c_str(), F_OK), -1);
  EXPECT_EQ(m_events, (std::vector<std::string>{R"({"received":3,"total":0,"percent":-1})"}));
  EXPECT_EQ(slot.lock()->state().written, 3u);
}

TEST_F(Download, BeginNameErrorsWriteNothing) {
  update::TolvanSlot slot;
  EXPECT_EQ(update::tolvan_begin(slot, "..exe", 1).error(), "unsupported installer kind");
  EXPECT_EQ(update::tolvan_begin(slot, "///", 1).error(), "bad installer name");
  EXPECT_EQ(::access(update::tolvan_folder().c_str(), F_OK), -1);
  EXPECT_FALSE(slot.lock()->state().path);
}

TEST_F(Download, SecondBeginStartsAFreshFile) {
  update::UpdateSlot slot;
  auto first = update::update_begin(slot, "one.deb", 3)->get<std::string>();
  update::update_chunk(slot, "QUJD", nullptr);
  struct stat before;
  ASSERT_EQ(::stat(first.c_str(), &before), 0);
  // A hard link stands for a program still running from the old file.
  const std::string held = m_root + "/held";
  ASSERT_EQ(::link(first.c_str(), held.c_str()), 0);

  auto second = update::update_begin(slot, "two.deb", std::nullopt)->get<std::string>();
  EXPECT_EQ(read_file(first), "ABC");  // another name leaves the first file
  auto st = slot.lock()->state();
  EXPECT_EQ(st.path, second);
  EXPECT_EQ(st.total, 0u);
  EXPECT_EQ(st.written, 0u);

  auto again = update::update_begin(slot, "one.deb", 5)->get<std::string>();
  EXPECT_EQ(again, first);
  EXPECT_EQ(read_file(first), "");  // the same name starts empty ...
  EXPECT_EQ(read_file(held), "ABC");  // ... without cutting the old file
  struct stat after;
  ASSERT_EQ(::stat(first.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_F(Download, FilesHaveTheUsualModes) {
  mode_t old = ::umask(022);
  update::TolvanSlot slot;
  auto path = update::tolvan_begin(slot, "x.AppImage", 0)->get<std::string>();
  ::umask(old);
  EXPECT_EQ(mode_of(path), 0644);
  EXPECT_EQ(mode_of(update::tolvan_folder()), 0755);
}

TEST_F(Download, CancelDeletesTheFile) {
  update::TolvanSlot slot;
  EXPECT_EQ(update::tolvan_cancel(slot)->dump(), "null");  // nothing to cancel
  auto path = update::tolvan_begin(slot, "x.deb", 9)->get<std::string>();
  EXPECT_EQ(update::tolvan_chunk(slot, "QUJD")->dump(), "3");
  EXPECT_EQ(update::tolvan_cancel(slot)->dump(), "null");
  EXPECT_EQ(::access(path.c_str(), F_OK), -1);
  auto st = slot.lock()->state();
  EXPECT_FALSE(st.path);
  EXPECT_EQ(st.total, 0u);
  EXPECT_EQ(st.written, 0u);
  EXPECT_EQ(update::tolvan_chunk(slot, "QUJD").error(), "no download in progress");
}

TEST_F(Download, ChunksFromTwoThreadsDoNotInterleave) {
  update::TolvanSlot slot;
  const size_t block = 48 * 1024;  // a multiple of 3: no padding inside
  const int per_thread = 40;
  auto path = update::tolvan_begin(slot, "x.deb", 2 * per_thread * block)->get<std::string>();
  std::atomic<int> failures{0};
  auto feed = [&](char c) {
    const std::string text = base64(std::string(block, c));
    for (int i = 0; i < per_thread; ++i)
      if (!update::tolvan_chunk(slot, text).ok()) ++failures;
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

TEST_F(Download, ChunkAfterCancelOnAnotherThread) {
  update::TolvanSlot slot;
  update::tolvan_begin(slot, "x.deb", 0);
  std::thread([&] { update::tolvan_cancel(slot); }).join();
  EXPECT_EQ(update::tolvan_chunk(slot, "QUJD").error(), "no download in progress");
}

TEST_F(Download, PoisonedSlotAnswersStatePoisoned) {
  update::UpdateSlot up;
  update::TolvanSlot tv;
  ASSERT_TRUE(update::update_begin(up, "a.deb", 0).ok());
  for (update::DownloadSlot* s : {static_cast<update::DownloadSlot*>(&up), static_cast<update::DownloadSlot*>(&tv)}) {
    try {
      auto g = s->lock();
      throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(update::update_begin(up, "a.deb", 0).error(), "state poisoned");
  EXPECT_EQ(update::update_chunk(up, "QUJD", nullptr).error(), "state poisoned");
  EXPECT_EQ(update::update_chunk(up, "*", nullptr).error(), "bad base64");
  EXPECT_EQ(update::update_install(up, [] {}).error(), "state poisoned");
  EXPECT_EQ(update::tolvan_chunk(tv, "QUJD").error(), "state poisoned");
  EXPECT_EQ(update::tolvan_cancel(tv).error(), "state poisoned");
  // A holder that returns normally does not poison.
  update::TolvanSlot fine;
  { auto g = fine.lock(); }
  EXPECT_TRUE(update::tolvan_cancel(fine).ok());
}

TEST_F(Download, ProgressEmitFailureIsIgnored) {
  update::UpdateSlot slot;
  update::update_begin(slot, "a.deb", 0);
  auto r = update::update_chunk(slot, "QUJD", [](const nlohmann::ordered_json&) { throw std::runtime_error("gone"); });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), "3");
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
    ::setenv("TMPDIR", root.c_str(), 1);
    for (bool tolvan : {false, true}) {
      const std::string folder = tolvan ? update::tolvan_folder() : update::update_folder();
      c.setup(root, folder);
      update::UpdateSlot up;
      update::TolvanSlot tv;
      auto r = tolvan ? update::tolvan_begin(tv, "Setup.exe", 3) : update::update_begin(up, "Setup.exe", 3);
      if (c.begin_error.empty()) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(mode_of(folder), 0755);
        EXPECT_TRUE(tolvan ? update::tolvan_chunk(tv, "QUJD").ok() : update::update_chunk(up, "QUJD", nullptr).ok());
        EXPECT_EQ(read_file(folder + "/Setup.exe"), "ABC");
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.begin_error);
        EXPECT_EQ(::access((folder + "/Setup.exe").c_str(), F_OK), -1);
        EXPECT_EQ(::access((root + "/elsewhere/Setup.exe").c_str(), F_OK), -1);
        EXPECT_EQ(tolvan ? tv.lock()->state().path : up.lock()->state().path, std::nullopt);
      }
    }
  }
}

TEST_F(Download, LinksInPlaceOfTheFile) {
  const std::string target = m_root + "/precious";
  write_file(target, "keep me");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  update::UpdateSlot slot;

  // Planted before begin: begin drops the link and makes a real file.
  ASSERT_EQ(::mkdir(update::update_folder().c_str(), 0755), 0);
  const std::string path = update::update_folder() + "/Setup.exe";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  ASSERT_TRUE(update::update_begin(slot, "Setup.exe", 0).ok());
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(update::update_chunk(slot, "QUJD", nullptr).ok());

  // Swapped in after begin: the chunk refuses to follow it.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(update::update_chunk(slot, "QUJD", nullptr).error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(slot.lock()->state().written, 3u);
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(mode_of(target), 0600);
}

}  // namespace
