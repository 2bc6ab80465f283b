// The shell's sign-in paths that need no display, keyring or network.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "rt/rt.h"
#include "shared_signin/shared_signin.h"
#include "signin/context.h"
#include "signin/signin.h"
#include "sys/sys.h"
#include "test_support/temp_dir.h"

namespace {

namespace ss = shared_signin;
using namespace zelto::signin;

const char panel[] = "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10";

// A fresh sign-in directory and switch per test; nothing reaches the network
// (the proxy is a closed loopback port) or a Secret Service (no bus).
class SigninTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.sub("signin");
    setenv("ZELTO_SIGNIN_DIR", m_dir.c_str(), 1);
    setenv("ZELTO_TEST_PROXY", "127.0.0.1:9", 1);
    unsetenv("ZELTO_SHARED_SIGNIN");
    ss::last_seen_signout().exchange(0);
  }
  void write_file(const std::string& name, const std::string& text) {
    ASSERT_TRUE(sys::make_dirs(m_dir));
    std::ofstream(m_dir + "/" + name) << text;
  }
  test_support::TempDir m_tmp{"shellsignin"};
  std::string m_dir;
};

TEST(Credential, Rules) {
  // Whatever the service issues is sent as given; only blankness, the caps and
  // what no header value can carry (for the access token) are refused.
  struct Case {
    std::string text;
    size_t max;
    bool token_ok;   // in the Authorization header
    bool ticket_ok;  // in a JSON body
  } cases[] = {
      {"abcdefghijklmnop", 64, true, true},
      {"a", 64, true, true},  // the service judges length
      {"A-z_0.9+/=~", 64, true, true},
      {"tk:1%2F@x", 64, true, true},            // any printable byte
      {"tok\xC3\xA9n \"en\"", 64, true, true},  // non-ASCII, a blank, quotes inside
      {" tok\t", 64, true, true},               // blanks and tabs around are kept
      {"tok\xE2\x80\xA8", 64, true, true},      // U+2028 after it
      {std::string(64, 'x'), 64, true, true},
      {std::string(65, 'x'), 64, false, false},      // over-long
      {std::string(63, 'x') + " ", 64, true, true},  // the limit counts what is sent
      {std::string(64, 'x') + " ", 64, false, false},
      {"", 64, false, false},
      {"   ", 64, false, false},
      {" \t\n\r", 64, false, false},
      {"\xE3\x80\x80", 64, false, false},  // U+3000, Unicode white space
      {"tok\nen", 64, false, true},        // would split the header
      {"\ntoken", 64, false, true},
      {"token\r", 64, false, true},
      {std::string("tok\0en", 6), 64, false, true},
      {"tok\x01", 64, false, true},
      {"tok\x1f", 64, false, true},
      {"tok\x7f", 64, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceptable_credential(c.text, c.max, true), c.token_ok) << '"' << c.text << '"';
    EXPECT_EQ(acceptable_credential(c.text, c.max, false), c.ticket_ok) << '"' << c.text << '"';
  }
}

// The names other clients of the shared sign-in find the item by, and the
// test build's proxy and CA, read anew at each call.
TEST_F(SigninTest, SettingsGivenToTheLibrary) {
  write_file("ca.pem", "PEM TEXT");
  setenv("ZELTO_TEST_CA", (m_dir + "/ca.pem").c_str(), 1);
  auto s = signin_settings();
  EXPECT_EQ(s.api_base, "https://app.zelto.io");
  EXPECT_EQ(s.vault_service, "io.zelto.desktop.signin");
  EXPECT_EQ(s.application, "io.zelto.desktop.sorvel");
  EXPECT_EQ(s.product, "Zelto-sorvel 1.1.0");
  EXPECT_EQ(s.http.proxy, "127.0.0.1:9");
  EXPECT_EQ(s.http.extra_ca_pem, "PEM TEXT");
  unsetenv("ZELTO_TEST_CA");
  setenv("ZELTO_TEST_PROXY", "", 1);
  s = signin_settings();
  EXPECT_EQ(s.http.proxy, "");
  EXPECT_EQ(s.http.extra_ca_pem, "");
  auto ctx = signin_context("/some/dir");
  EXPECT_EQ(ctx.dir, "/some/dir");
  EXPECT_EQ(ctx.vault_service, "io.zelto.desktop.signin");
}

TEST_F(SigninTest, StateAnswersNoForAnythingButTheOwnPage) {
  struct Case {
    const char* label;
    const char* url;
  } cases[] = {{"zelto-battle-1", panel},
               {"Main", panel},
               {"main", "https://play.zelto.io/app/sorvel"},
               {"main", "http://app.zelto.io/app/sorvel"},
               {"main", "not a url"}};
  for (const auto& c : cases) {
    for (const char* sw : {"1", "0"}) {
      setenv("ZELTO_SHARED_SIGNIN", sw, 1);
      auto r = signin_state(c.label, c.url);
      ASSERT_FALSE(r) << c.label << " " << c.url;
      EXPECT_EQ(r.error(), "no");
      EXPECT_EQ(rt::block_on(signin_mint(c.label, c.url, "tok-1234567890abcdef")).error(), "no");
      EXPECT_EQ(rt::block_on(signin_share(c.label, c.url, "tk-1234567890abcdef")).error(), "no");
    }
  }
}

TEST_F(SigninTest, SwitchOffAnswersFalseWithoutLogOrLock) {
  setenv("ZELTO_SHARED_SIGNIN", " 0\n", 1);
  testing::internal::CaptureStderr();
  auto state = signin_state("main", panel);
  auto mint = rt::block_on(signin_mint("main", panel, "   "));
  auto share = rt::block_on(signin_share("main", panel, "tk-1234567890abcdef"));
  auto forget = rt::block_on(signin_forget());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(state && mint && share && forget);
  EXPECT_EQ(*state, (nlohmann::json{{"signed_in", false}}));
  EXPECT_EQ(*mint, false);
  EXPECT_EQ(*share, false);
  EXPECT_EQ(*forget, false);
  EXPECT_NE(access(m_dir.c_str(), F_OK), 0);  // no lock was taken, no stamp written
}

TEST_F(SigninTest, BadCredentialsFailBeforeTheLock) {
  testing::internal::CaptureStderr();
  auto mint = rt::block_on(signin_mint("main", panel, "at-\n1234567890abcdef"));
  auto share = rt::block_on(signin_share("main", panel, " \t\xE3\x80\x80"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[zelto-signin] mint: bad-token\n[zelto-signin] adopt: bad-ticket\n");
  EXPECT_EQ(mint.error(), "bad-token");
  EXPECT_EQ(share.error(), "bad-ticket");
  EXPECT_NE(access(m_dir.c_str(), F_OK), 0);
}

TEST_F(SigninTest, ServiceDownGivesUnavailableAndReleasesTheLock) {
  testing::internal::CaptureStderr();
  auto mint = rt::block_on(signin_mint("main", panel, "at-1234567890abcdef"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[zelto-signin] mint: unavailable\n");
  EXPECT_EQ(mint.error(), "unavailable");
  EXPECT_NE(access((m_dir + "/device.lock").c_str(), F_OK), 0);
}

TEST_F(SigninTest, HandoffSwitchOffReadsNothing) {
  write_file("signed-out-at", "777\n");
  setenv("ZELTO_SHARED_SIGNIN", "0", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(start_handoff(panel), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[zelto-signin] start: off\n");
  EXPECT_EQ(ss::last_seen_signout().load(), 0);
}

TEST_F(SigninTest, HandoffBusyRecordsTheStampFirst) {
  write_file("signed-out-at", " 4242 \n");
  write_file("device.lock", "1\n");  // fresh: another holder
  auto t0 = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  EXPECT_EQ(start_handoff(panel), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[zelto-signin] start: own sign-in (busy)\n");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(ss::last_seen_signout().load(), 4242);
}

TEST_F(SigninTest, HandoffWithoutSecretServiceIsNoVault) {
  write_file("signed-out-at", "9\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(start_handoff(panel), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[zelto-signin] start: own sign-in (no-vault)\n");
  EXPECT_EQ(ss::last_seen_signout().load(), 9);
  EXPECT_NE(access((m_dir + "/device.lock").c_str(), F_OK), 0);  // released
}

}  // namespace
