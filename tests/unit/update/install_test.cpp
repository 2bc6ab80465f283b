#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

using namespace std::chrono;
using update_test::base64;
using update_test::read_file;
using update_test::wait_for_file;
using update_test::write_file;

// What the started program records: its pid, its mode bits, where its
// standard output and error go, and its arguments, one per line; then it
// stays running until the test ends it.
const std::string k_program =
    "#!/bin/sh\n"
    "out=\"$ZELTO_TEST_RAN\"\n"
    "o=$(readlink /proc/$$/fd/1) e=$(readlink /proc/$$/fd/2)\n"
    "{ echo $$; stat -c %a \"$0\"; echo \"$o\"; echo \"$e\"; for a in \"$@\"; do echo \"$a\"; done; }"
    " > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n"
    "exec sleep 20\n";

// Records calls of exit_app; shared so that a late call finds it alive.
struct ExitProbe {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  std::thread::id thread;
  steady_clock::time_point at;
  std::function<void()> on_exit;  // runs inside exit_app
  std::string seen_at_exit;

  std::function<void()> callback(const std::shared_ptr<ExitProbe>& self) {
    return [self] {
      std::function<void()> f;
      {
        std::lock_guard l(self->mutex);
        f = self->on_exit;
      }
      if (f) f();
      std::lock_guard l(self->mutex);
      ++self->calls;
      self->thread = std::this_thread::get_id();
      self->at = steady_clock::now();
      self->cv.notify_all();
    };
  }
  bool wait_call(milliseconds limit) {
    std::unique_lock l(mutex);
    return cv.wait_for(l, limit, [&] { return calls > 0; });
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

class UpdateInstall : public update_test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    m_ran = m_root + "/ran";
    ::setenv("ZELTO_TEST_RAN", m_ran.c_str(), 1);
  }
  void TearDown() override {
    // The started program is ours to end.
    if (auto l = lines(read_file(m_ran)); !l.empty()) ::kill(std::stoi(l[0]), SIGKILL);
    Sandbox::TearDown();
  }
  std::string download(update::UpdateSlot& slot, const std::string& name, const std::string& content,
                       std::optional<uint64_t> total) {
    auto p = update::update_begin(slot, name, total);
    EXPECT_TRUE(p.ok()) << p.error();
    for (size_t off = 0; off < content.size(); off += 30)
      EXPECT_TRUE(update::update_chunk(slot, base64(content.substr(off, 30)), nullptr).ok());
    return p->get<std::string>();
  }
  std::string m_ran;
};

struct StartCase {
  const char* name;
  std::optional<mode_t> mode_before;  // set by the test: a system that can run it
  std::string mode_seen;
  std::vector<std::string> args;
};

TEST_F(UpdateInstall, StartsByKindAndExitsLater) {
  const StartCase cases[] = {
      {"Tool.AppImage", std::nullopt, "755", {}},
      {"tool.APPIMAGE", std::nullopt, "755", {}},
      {"Setup.exe", 0700, "700", {"/S", "/UPDATE", "/R"}},
      {"Setup.MSI", 0750, "750", {"/S", "/UPDATE", "/R"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(m_ran.c_str());
    update::UpdateSlot slot;
    const uint64_t total = c.mode_before ? k_program.size() : 0;  // 0 skips the size check
    const std::string path = download(slot, c.name, k_program, total);
    if (c.mode_before) {
      ASSERT_EQ(::chmod(path.c_str(), *c.mode_before), 0);
    }

    auto probe = std::make_shared<ExitProbe>();
    probe->on_exit = [p = probe.get(), ran = m_ran] { p->seen_at_exit = read_file(ran); };
    auto r = update::update_install(slot, probe->callback(probe));
    const auto answered = steady_clock::now();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), nlohmann::json(path).dump());
    {
      std::lock_guard l(probe->mutex);
      EXPECT_EQ(probe->calls, 0);  // the answer comes first
    }

    ASSERT_TRUE(wait_for_file(m_ran));
    auto seen = lines(read_file(m_ran));
    ASSERT_GE(seen.size(), 4u);
    const pid_t pid = std::stoi(seen[0]);
    EXPECT_EQ(seen[1], c.mode_seen);
    EXPECT_EQ(seen[2], "/dev/null");  // standard output
    EXPECT_EQ(seen[3], "/dev/null");  // standard error
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 4, seen.end()), c.args);

    ASSERT_TRUE(probe->wait_call(seconds(10)));
    {
      std::lock_guard l(probe->mutex);
      EXPECT_EQ(probe->calls, 1);
      EXPECT_NE(probe->thread, std::this_thread::get_id());
      EXPECT_GE(duration_cast<milliseconds>(probe->at - answered).count(), 850);
    }
    // The program was started before the exit and outlives it.
    EXPECT_FALSE(probe->seen_at_exit.empty());
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);

    // The slot and the file stay.
    auto st = slot.lock()->state();
    EXPECT_EQ(st.path, path);
    EXPECT_EQ(st.written, k_program.size());
    EXPECT_EQ(read_file(path), k_program);
  }
}

TEST_F(UpdateInstall, OtherKindsGoThroughTheFileOpener) {
  for (const char* name : {"app.deb", "App.DEB"}) {
    SCOPED_TRACE(name);
    ::unlink(m_stub_log.c_str());
    update::UpdateSlot slot;
    const std::string path = download(slot, name, "payload", 7);
    auto probe = std::make_shared<ExitProbe>();
    auto r = update::update_install(slot, probe->callback(probe));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(wait_for_file(m_stub_log));
    ASSERT_TRUE(probe->wait_call(seconds(10)));
    auto logged = lines(read_file(m_stub_log));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(logged[0]), nlohmann::json({"xdg-open", path}));
  }
}

TEST_F(UpdateInstall, FailuresAnswerAndNeverExit) {
  const std::string denied = "Failed to start installer: Permission denied (os error 13)";
  struct Case {
    const char* name;
    std::function<void(update::UpdateSlot&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {"no download", [](update::UpdateSlot&) {}, "no download in progress"},
      {"empty file", [&](update::UpdateSlot& s) { download(s, "a.deb", "", std::nullopt); }, "incomplete download"},
      {"file longer than written",
       [&](update::UpdateSlot& s) {
         auto p = download(s, "a.deb", "abc", 3);
         std::ofstream(p, std::ios::app) << "d";  // as after a failed write
       },
       "incomplete download"},
      {"file gone", [&](update::UpdateSlot& s) { ::unlink(download(s, "a.deb", "abc", 3).c_str()); },
       "incomplete download"},
      {"same name begun again",
       [&](update::UpdateSlot& s) {
         download(s, "a.deb", "abc", 3);
         update::update_begin(s, "a.deb", 3);
       },
       "incomplete download"},
      {"size mismatch", [&](update::UpdateSlot& s) { download(s, "a.deb", "abc", 5); }, "size mismatch"},
      {"exe without execute permission", [&](update::UpdateSlot& s) { download(s, "Setup.exe", k_program, 0); },
       denied},
      {"folder handed to another user",
       [&](update::UpdateSlot& s) {
         download(s, "Tool.AppImage", k_program, 0);
         ASSERT_EQ(::chown(update::update_folder().c_str(), 65534, 65534), 0);
       },
       denied},
      {"no file opener",
       [&](update::UpdateSlot& s) {
         download(s, "a.deb", "abc", 0);
         ::setenv("PATH", m_root.c_str(), 1);
       },
       "Failed to start installer: No such file or directory (os error 2)"},
  };
  auto probe = std::make_shared<ExitProbe>();
  const std::string path_env = std::getenv("PATH");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("TMPDIR", (m_root + "/" + std::to_string(&c - cases)).c_str(), 1);
    update::UpdateSlot slot;
    c.setup(slot);
    const auto before = slot.lock()->state();
    auto r = update::update_install(slot, probe->callback(probe));
    ::setenv("PATH", path_env.c_str(), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    const auto after = slot.lock()->state();
    EXPECT_EQ(after.path, before.path);
    EXPECT_EQ(after.written, before.written);
  }
  // No delayed exit was started by any of them.
  EXPECT_FALSE(probe->wait_call(milliseconds(1500)));
  EXPECT_EQ(::access(m_ran.c_str(), F_OK), -1);
}

}  // namespace
