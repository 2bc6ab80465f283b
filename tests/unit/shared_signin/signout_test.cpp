// Sign-out everywhere end to end (real keyring, test platform, real files),
// and the signed-out-elsewhere check on a stand-in for the shell's web view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "shared_signin/device.h"
#include "shared_signin/record.h"
#include "shared_signin/signout.h"
#include "test_context.h"
#include "test_support/child.h"
#include "test_support/env.h"
#include "test_support/files.h"
#include "test_support/keyring.h"
#include "test_support/platform.h"
#include "test_support/temp_dir.h"

using namespace shared_signin;
using namespace std::chrono;

namespace {

const std::string T16 = "abcdefghij+/=._~";

class SignOut : public test_support::PlatformSuite {
 protected:
  void SetUp() override {
    PlatformSuite::SetUp();
    use_platform_for_signin();
    static std::atomic<int> n{0};
    m_dir = m_tmp.sub("signin");
    m_ctx.emplace(signin_test::signin_context(m_dir));
    m_ctx->vault_service = "test.signout." + std::to_string(getpid()) + "." + std::to_string(n++);
  }
  void TearDown() override { (void)vault_delete(*m_ctx); }

  void store(const std::string& token) {
    ASSERT_TRUE(vault_store(*m_ctx, SharedRecord::create("user-1", token)->to_json()).ok());
  }
  std::vector<nlohmann::json> logouts() { return s_platform->requests_to("/api/auth/logout"); }

  test_support::TempDir m_tmp;
  std::string m_dir;
  std::optional<SigninContext> m_ctx;
};

TEST_F(SignOut, RemovesRevokesAndRaisesTheStamp) {
  const std::string token = "refresh-" + T16;
  store(token);
  s_platform->route({{"host", "app.zelto.io"}, {"path", "/api/auth/logout"}, {"status", 200}, {"body", "{}"}});
  // A stamp ahead of the clock is raised by one.
  std::filesystem::create_directories(m_dir);
  const int64_t ahead = now_millis() + 10'000'000;
  test_support::write_file(m_dir + "/signed-out-at", std::to_string(ahead) + "\n");

  test_support::StderrCapture cap;
  auto r = sign_out_everywhere(*m_ctx);
  const std::string err = cap.text();
  ASSERT_TRUE(r.ok()) << r.error().word();
  EXPECT_TRUE(r.value());

  auto sent = logouts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"], "{\"everywhere\":true,\"refreshToken\":\"" + token + "\"}");
  EXPECT_EQ(test_support::header(sent[0], "User-Agent"), "ZeltoDesktop-Signin/0.1.0");
  EXPECT_EQ(load_shared_record(*m_ctx).kind, LoadedRecord::Kind::no_record);
  EXPECT_TRUE(test_support::stored_attributes(m_ctx->vault_service).empty());
  EXPECT_EQ(read_signed_out_at(m_dir), ahead + 1);
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/device.lock"));
  // The operation writes no line of its own, and never the token.
  EXPECT_EQ(err, "");
}

TEST_F(SignOut, ServiceDownStillSignsOutLocally) {
  struct Case {
    const char* name;
    nlohmann::json route;
  } cases[] = {
      {"closed connection", {{"drop", true}}},
      {"500", {{"status", 500}}},
      {"401", {{"status", 401}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s_platform->reset();
    store("refresh-" + T16);
    auto route = c.route;
    route["host"] = "app.zelto.io";
    route["path"] = "/api/auth/logout";
    s_platform->route(route);
    const int64_t before = now_millis();
    auto r = sign_out_everywhere(*m_ctx);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value());
    EXPECT_EQ(logouts().size(), 1u);
    EXPECT_EQ(load_shared_record(*m_ctx).kind, LoadedRecord::Kind::no_record);
    EXPECT_GE(read_signed_out_at(m_dir), before);
  }
}

TEST_F(SignOut, NoRecordSendsNothingButStamps) {
  struct Case {
    const char* name;
    std::optional<std::string> secret;  // nullopt: no item at all
  } cases[] = {{"no item", std::nullopt},
               {"an invalid record", "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"short\"}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s_platform->reset();
    if (c.secret) {
      ASSERT_TRUE(vault_store(*m_ctx, *c.secret).ok());
    }
    const int64_t before = read_signed_out_at(m_dir);
    auto r = sign_out_everywhere(*m_ctx);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value());
    EXPECT_TRUE(logouts().empty());
    // Deleted in every case, the invalid entry too.
    EXPECT_TRUE(test_support::stored_attributes(m_ctx->vault_service).empty());
    EXPECT_GT(read_signed_out_at(m_dir), before);
  }
}

TEST_F(SignOut, BusyLeavesEverythingAsItWas) {
  store("refresh-" + T16);
  auto other = lock_device(m_dir, milliseconds(100));
  ASSERT_TRUE(other);
  m_ctx->lock_wait = milliseconds(300);
  auto r = sign_out_everywhere(*m_ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().word(), "busy");
  EXPECT_EQ(load_shared_record(*m_ctx).kind, LoadedRecord::Kind::record);
  EXPECT_EQ(read_signed_out_at(m_dir), 0);
  EXPECT_TRUE(logouts().empty());
}

TEST_F(SignOut, NoSecretServiceIsNoVaultAndNoStamp) {
  test_support::Child helper({SIGNIN_HELPER, "signout", m_ctx->vault_service},
                             {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}, {"ZELTO_SIGNIN_DIR", m_dir}});
  EXPECT_EQ(helper.read_line(), "error no-vault");
  EXPECT_EQ(helper.wait(), 0);
  EXPECT_EQ(read_signed_out_at(m_dir), 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/device.lock"));
}

// The shell's web view, as the check sees it.
class View : public SignoutView {
 public:
  bool alive = true;
  Navigation answer = Navigation::accepted;
  int clears = 0;
  std::vector<std::string> navigations;
  bool can_read_address() override { return alive; }
  void clear_browsing_data() override { ++clears; }
  Navigation navigate(const std::string& a) override {
    navigations.push_back(a);
    return answer;
  }
};

TEST(Elsewhere, ActsOnlyOnANewerStamp) {
  test_support::TempDir t;
  test_support::EnvGuard env;
  env.set("ZELTO_SIGNIN_DIR", t.path());
  const std::string stamp = t.path() + "/signed-out-at";
  struct Case {
    const char* name;
    std::optional<int64_t> file;  // nullopt: no stamp file
    int64_t last_seen;
    View::Navigation answer;
    bool alive;
    bool acts;
    bool result;
  } cases[] = {
      {"equal", 500, 500, View::Navigation::accepted, true, false, true},
      {"older", 400, 500, View::Navigation::accepted, true, false, true},
      {"no file", std::nullopt, 0, View::Navigation::accepted, true, false, true},
      {"no file, view gone", std::nullopt, 0, View::Navigation::accepted, false, false, false},
      {"newer by one", 501, 500, View::Navigation::accepted, true, true, true},
      {"newer, negative last seen", 0, -5, View::Navigation::accepted, true, true, true},
      {"newer, navigation refused", 501, 500, View::Navigation::refused, true, true, false},
      {"newer, address does not parse", 501, 500, View::Navigation::not_an_address, true, true, true},
      {"newer, no parse, view gone", 501, 500, View::Navigation::not_an_address, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(stamp);
    if (c.file) test_support::write_file(stamp, std::to_string(*c.file) + "\n");
    last_seen_signout().store(c.last_seen);
    View v;
    v.alive = c.alive;
    v.answer = c.answer;
    test_support::StderrCapture cap;
    EXPECT_EQ(check_signed_out_elsewhere(v, "https://app.zelto.io/app/sorvel"), c.result);
    const std::string err = cap.text();
    EXPECT_EQ(v.clears, c.acts ? 1 : 0);
    EXPECT_EQ(v.navigations.size(), c.acts ? 1u : 0u);
    if (c.acts) {
      EXPECT_EQ(v.navigations[0], "https://app.zelto.io/app/sorvel");
      EXPECT_EQ(last_seen_signout().load(), *c.file);
      EXPECT_EQ(err, "[zelto-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n");
    } else {
      EXPECT_EQ(last_seen_signout().load(), c.last_seen);
      EXPECT_EQ(err, "");
    }
  }
  last_seen_signout().store(0);
}

}  // namespace
