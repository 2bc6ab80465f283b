// Speech commands against the stub `which` and `spd-say` on PATH, which log
// their argv; every case checks the exact programs and arguments.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/speech.h"
#include "sys/sys.h"
#include "test_support/sandbox.h"

namespace fs = std::filesystem;
using zelto::shell::tts_available;
using zelto::shell::tts_speak;
using zelto::shell::tts_stop;
using Argv = std::vector<std::string>;
using Log = std::vector<Argv>;

namespace {

const Argv probe = {"which", "spd-say"};
const Argv stop = {"spd-say", "-C"};

// Polls `cond` until it holds or 20 s pass; the condition is the signal.
bool wait_until(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Children {
  int running = 0;
  int zombies = 0;
};

// Our child processes, from /proc.
Children count_children() {
  Children c;
  const pid_t self = getpid();
  DIR* d = opendir("/proc");
  if (!d) return c;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // Plain read(2): the process may vanish while we read, which a stream
    // would report by throwing.
    const int fd = open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    const std::string stat(buf, static_cast<size_t>(n));
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) != 2 || ppid != self) continue;
    (state == 'Z' ? c.zombies : c.running)++;
  }
  closedir(d);
  return c;
}

class Speech : public test_support::StubSandbox {
 protected:
  Speech() : StubSandbox("zelto-speech") {}
  void SetUp() override {
    StubSandbox::SetUp();
    m_dir = m_root;
    m_log = m_stub_log;
    for (const char* name : {"ZELTO_STUB_WHICH_MISSING", "ZELTO_STUB_EXIT_WHICH", "ZELTO_STUB_EXIT_SPD_SAY",
                             "ZELTO_STUB_SPD_SAY_HOLD", "ZELTO_STUB_SPD_SAY_CHATTER"})
      m_env.unset(name);
    // Only the system's folders beside the stubs: no real speaker is found.
    m_env.set("PATH", test_support::stubs_dir() + ":/usr/bin:/bin");
  }

  void TearDown() override {
    // Nothing we started may outlive the test.
    EXPECT_TRUE(wait_until([] {
      auto c = count_children();
      return c.running == 0 && c.zombies == 0;
    }));
    StubSandbox::TearDown();
  }

  static void set_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }

  // A PATH folder with only the `which` stub: a probe that finds programs
  // but no spd-say to start.
  std::string path_with_which_only() {
    const fs::path bin = m_dir / "bin";
    fs::create_directories(bin);
    fs::create_symlink(fs::path(test_support::stubs_dir()) / "which", bin / "which");
    return bin;
  }

  Log read_log() const {
    Log out;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  // The log once it has `n` lines (speaking programs log after we return).
  Log log_of(size_t n) const {
    Log log;
    EXPECT_TRUE(wait_until([&] { return (log = read_log()).size() >= n; }))
        << "log has " << log.size() << " of " << n << " lines";
    return log;
  }

  // The speaking program's argv of one tts_speak that succeeds.
  Argv spoken(const std::string& text, std::optional<std::string> lang, float rate) {
    auto r = tts_speak(text, std::move(lang), rate);
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r.ok()) return {};
    EXPECT_EQ(*r, nullptr);
    const Log log = log_of(3);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], probe);
    EXPECT_EQ(log[1], stop);
    return log.size() >= 3 ? log[2] : Argv{};
  }

  int availability_is_cached(bool first);

  fs::path m_dir, m_log;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Speech, RateBecomesTheRArgument) {
  // The dispatcher passes 1.0 for an absent or null rate.
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float rate;
    const char* r;
  } cases[] = {
      {"absent or null (1.0)", 1.0f, "0"},
      {"0", 0.0f, "-90"},
      {"-5", -5.0f, "-90"},
      {"0.1", 0.1f, "-90"},
      {"0.425", 0.425f, "-58"},
      {"1.5", 1.5f, "50"},
      {"2", 2.0f, "100"},
      {"10", 10.0f, "100"},
      {"1e39 (inf)", inf, "100"},
      {"-1e39 (-inf)", -inf, "-90"},
      {"0.99", 0.99f, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_log);
    EXPECT_EQ(spoken("hi", std::nullopt, c.rate), (Argv{"spd-say", "-r", c.r, "--", "hi"}));
  }
  // Not reachable from JSON, but must not be undefined behaviour.
  EXPECT_EQ(zelto::shell::tts_rate_arg(std::nanf("")), 0);
}

TEST_F(Speech, ArgumentsForLanguageAndText) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> lang;
    Argv argv;
  } cases[] = {
      {"no language", "hello", std::nullopt, {"spd-say", "-r", "0", "--", "hello"}},
      {"region after -", "salam", "fa-IR", {"spd-say", "-r", "0", "-l", "fa", "--", "salam"}},
      {"region after _", "oi", "pt_BR", {"spd-say", "-r", "0", "-l", "pt", "--", "oi"}},
      {"bare language", "hallo", "de", {"spd-say", "-r", "0", "-l", "de", "--", "hallo"}},
      {"empty language", "x", "", {"spd-say", "-r", "0", "-l", "", "--", "x"}},
      {"language starting with -", "x", "-en", {"spd-say", "-r", "0", "-l", "", "--", "x"}},
      {"nul after the cut is dropped", "x", std::string("fa-\0x", 5), {"spd-say", "-r", "0", "-l", "fa", "--", "x"}},
      {"leading blanks kept", "  two", std::nullopt, {"spd-say", "-r", "0", "--", "  two"}},
      {"text that looks like options", "-C -r 9", std::nullopt, {"spd-say", "-r", "0", "--", "-C -r 9"}},
      {"zero-width space is not white space", "\u200b", std::nullopt, {"spd-say", "-r", "0", "--", "\u200b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_log);
    EXPECT_EQ(spoken(c.text, c.lang, 1.0f), c.argv);
  }
}

TEST_F(Speech, TextIsCutTo400ScalarValues) {
  const std::string emoji = "\U0001F600";  // 4 bytes, one scalar value
  const std::string e_acute = "e\u0301";   // a letter and a combining mark: two
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"401 ascii", repeat("a", 401), repeat("a", 400)},
      {"400 emoji whole", repeat(emoji, 400), repeat(emoji, 400)},
      {"401 emoji", repeat(emoji, 401), repeat(emoji, 400)},
      {"combining marks count", repeat(e_acute, 201), repeat(e_acute, 200)},
      {"two-byte letter at the edge", repeat("a", 399) + "\u00e9x", repeat("a", 399) + "\u00e9"},
      {"invalid bytes repaired, then cut", repeat("\xff", 401), repeat("\uFFFD", 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_log);
    const Argv argv = spoken(c.text, std::nullopt, 1.0f);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv.back(), c.expected);
  }
}

TEST_F(Speech, BlankTextOnlyProbes) {
  const std::string texts[] = {
      "", " ", "\t\n\r\v\f", "\u00a0\u1680\u2003\u2028\u2029\u3000", "\u0085\u202f\u205f", repeat(" ", 400) + "late"};
  for (const auto& t : texts) {
    SCOPED_TRACE(testing::PrintToString(t));
    fs::remove(m_log);
    auto r = tts_speak(t, "en", 1.0f);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, nullptr);
    // A later text proves nothing else was started by the blank one.
    ASSERT_TRUE(tts_speak("next", std::nullopt, 1.0f).ok());
    EXPECT_EQ(log_of(4), (Log{probe, probe, stop, {"spd-say", "-r", "0", "--", "next"}}));
  }
}

TEST_F(Speech, WithoutBackend) {
  const struct {
    const char* name;
    std::function<void(const fs::path& tmp)> setup;
    Log probes;  // what the log shows for one call
  } cases[] = {
      {"which finds no spd-say", [](const fs::path&) { setenv("ZELTO_STUB_WHICH_MISSING", "spd-say", 1); }, {probe}},
      {"which fails", [](const fs::path&) { setenv("ZELTO_STUB_EXIT_WHICH", "2", 1); }, {probe}},
      {"no which at all", [](const fs::path& tmp) { set_path(tmp); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(m_dir);
    for (const std::string text : {"hello", ""}) {
      fs::remove(m_log);
      auto r = tts_speak(text, "en", 1.0f);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "no tts backend");
      EXPECT_EQ(read_log(), c.probes);
    }
    fs::remove(m_log);
    auto s = tts_stop();
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, nullptr);
    EXPECT_EQ(read_log(), c.probes);
    unsetenv("ZELTO_STUB_WHICH_MISSING");
    unsetenv("ZELTO_STUB_EXIT_WHICH");
    set_path(test_support::stubs_dir() + ":/usr/bin:/bin");
  }
}

TEST_F(Speech, StopProbesThenSilences) {
  for (const char* status : {"0", "1"}) {
    SCOPED_TRACE(status);
    setenv("ZELTO_STUB_EXIT_SPD_SAY", status, 1);
    fs::remove(m_log);
    auto r = tts_stop();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, nullptr);
    EXPECT_EQ(read_log(), (Log{probe, stop}));
  }
}

TEST_F(Speech, FailedSilencingDoesNotStopSpeech) {
  setenv("ZELTO_STUB_EXIT_SPD_SAY", "3", 1);
  EXPECT_EQ(spoken("still", std::nullopt, 1.0f), (Argv{"spd-say", "-r", "0", "--", "still"}));
}

TEST_F(Speech, SpeakerThatCannotStart) {
  set_path(path_with_which_only());
  setenv("ZELTO_STUB_EXIT_WHICH", "0", 1);  // the probe claims spd-say exists
  auto r = tts_speak("hello", std::nullopt, 1.0f);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), sys::os_error_text(ENOENT));
  EXPECT_EQ(read_log(), (Log{probe}));
}

TEST_F(Speech, NulCharacterIsRefusedAfterTheStop) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> lang;
  } cases[] = {
      {"in the text", std::string("a\0b", 3), std::nullopt},
      {"in the language", "text", std::string("f\0a", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_log);
    auto r = tts_speak(c.text, c.lang, 1.0f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "nul byte found in provided data");
    EXPECT_EQ(read_log(), (Log{probe, stop}));
  }
}

TEST_F(Speech, AnswersWithoutWaitingForTheSpeech) {
  const fs::path release = m_dir / "release";
  setenv("ZELTO_STUB_SPD_SAY_HOLD", release.c_str(), 1);
  auto r = tts_speak("long story", std::nullopt, 1.0f);
  ASSERT_TRUE(r.ok()) << r.error();
  // Answered while the speaker is still running (it waits for `release`).
  EXPECT_EQ(log_of(3).back(), (Argv{"spd-say", "-r", "0", "--", "long story"}));
  EXPECT_GE(count_children().running, 1);
  std::ofstream(release).put('x');
}

TEST_F(Speech, ProbeAndSpeakerPrintNothingOnOurStreams) {
  setenv("ZELTO_STUB_SPD_SAY_CHATTER", "1", 1);
  const fs::path ours = m_dir / "our-output";
  fflush(stdout);
  fflush(stderr);
  const int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
  const int fd = open(ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
  auto r = tts_speak("secret words", std::nullopt, 1.0f);
  const bool spoke =
      wait_until([&] { return read_log().size() == 3; }) && wait_until([] { return count_children().running == 0; });
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(spoke);
  std::ifstream in(ours);
  const std::string seen((std::istreambuf_iterator<char>(in)), {});
  // The stop keeps our streams; the probe's found path and the speaker's
  // words never reach them.
  EXPECT_NE(seen.find("spd-say out: -C"), std::string::npos) << seen;
  EXPECT_NE(seen.find("spd-say err: -C"), std::string::npos) << seen;
  EXPECT_EQ(seen.find(test_support::stubs_dir()), std::string::npos) << seen;
  EXPECT_EQ(seen.find("secret words"), std::string::npos) << seen;
}

TEST_F(Speech, FinishedSpeakersAreReaped) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(tts_speak("n" + std::to_string(i), std::nullopt, 1.0f).ok());
  // Every speaker has run once its line is in the log; then none may be left,
  // neither running nor as a zombie.
  const Log log = log_of(300);
  EXPECT_EQ(log.size(), 300u);
  Children c;
  EXPECT_TRUE(wait_until([&] {
    c = count_children();
    return c.running == 0 && c.zombies == 0;
  })) << c.running
      << " running, " << c.zombies << " zombies";
}

// The availability answer is kept for the process, so each case runs in a
// fresh child process (re-executed, so its cache is unprobed). Runs in that
// child; the exit code tells what failed.
int Speech::availability_is_cached(bool first) {
  if (!first) setenv("ZELTO_STUB_WHICH_MISSING", "spd-say", 1);
  auto a = tts_available();
  if (!a.ok() || *a != first) return 10;
  // Flip what the probe would find: the answer stays.
  if (first) setenv("ZELTO_STUB_WHICH_MISSING", "spd-say", 1);
  else unsetenv("ZELTO_STUB_WHICH_MISSING");
  for (int i = 0; i < 3; ++i) {
    auto again = tts_available();
    if (!again.ok() || *again != first) return 11;
  }
  if (read_log() != Log{probe}) return 12;  // one probe for four calls
  // The other commands are not cached: they see the flipped probe.
  auto s = tts_speak("x", std::nullopt, 1.0f);
  if (first) return s.ok() || s.error() != "no tts backend" ? 13 : 0;
  if (!s.ok() || log_of(4).size() != 4) return 14;
  return wait_until([] { return count_children().running + count_children().zombies == 0; }) ? 0 : 15;
}

TEST_F(Speech, AvailabilityIsProbedOnceAndKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool first : {true, false}) {
    SCOPED_TRACE(first);
    EXPECT_EXIT(
        {
          int rc = 20;
          try {
            rc = availability_is_cached(first);
          } catch (...) {}
          fs::remove_all(m_dir);
          std::_Exit(rc);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
