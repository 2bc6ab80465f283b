// Start-up decisions: mode flags, the start address and the main window's
// first address and script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/setup.h"
#include "main/start.h"
#include "page/page_script.h"
#include "zelto/settings.h"

using zelto::start::Mode;

namespace {

// Fallback handed to choose_start_address; a case that wants `panel` expects the command line to
// yield no usable address.
const std::string panel = zelto::settings::panel_url;

// A flag counts when a whole argument equals it byte for byte: a trailing blank, capitals, a
// missing letter or a stray 0xff byte leave the window mode. The embedded-NUL case has the
// explicit length 17 (15 for the flag, then the NUL and the x), so a comparison that stopped at
// the NUL would take it for the flag. The state flag beats the sign-out flag in either order.
TEST(StartMode, FlagsAnywhereStateWins) {
  struct Case {
    std::vector<std::string> args;
    Mode want;
  } cases[] = {
      {{"zelto-shell"}, Mode::window},
      {{"zelto-shell", "https://app.zelto.io/", "x", "--zelto-signout"}, Mode::signout},
      {{"--zelto-signout"}, Mode::signout},  // as the program's own name
      {{"zelto-shell", "--zelto-signout", "--zelto-signin-state"}, Mode::signin_state},
      {{"zelto-shell", "--zelto-signin-state", "--zelto-signout"}, Mode::signin_state},
      {{"zelto-shell", "--zelto-signout "}, Mode::window},
      {{"zelto-shell", "--ZELTO-SIGNOUT"}, Mode::window},
      {{"zelto-shell", "--zelto-signou"}, Mode::window},
      {{"zelto-shell", std::string("--zelto-signout\0x", 17)}, Mode::window},
      {{"zelto-shell", "--zelto-signout\xff"}, Mode::window},
  };
  for (const auto& c : cases) EXPECT_EQ(zelto::start::choose_mode(c.args), c.want) << c.args.back();
}

TEST(StartAddress, FirstArgumentOnThePanelHostAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"zelto-shell"}, panel},
      {{"zelto-shell", "https://app.zelto.io/app/other?x=1#f"}, "https://app.zelto.io/app/other?x=1#f"},
      {{"zelto-shell", "https://APP.Zelto.IO/a"}, "https://APP.Zelto.IO/a"},
      {{"zelto-shell", "https://app.zelto.io:8443/a"}, "https://app.zelto.io:8443/a"},
      {{"zelto-shell", "https://u:p@app.zelto.io/a"}, "https://u:p@app.zelto.io/a"},
      {{"zelto-shell", "HTTPS://app.zelto.io/a"}, "HTTPS://app.zelto.io/a"},
      {{"zelto-shell", "https://app.zelto.io/a", "https://play.zelto.io/"}, "https://app.zelto.io/a"},
      {{"zelto-shell", "http://app.zelto.io/a"}, panel},
      {{"zelto-shell", "https://play.zelto.io/a"}, panel},
      {{"zelto-shell", "https://app.zelto.io.evil.test/a"}, panel},
      {{"zelto-shell", "https://evil.test/?app.zelto.io"}, panel},
      {{"zelto-shell", "not a url"}, panel},
      {{"zelto-shell", ""}, panel},
      {{"zelto-shell", "https://app.zelto.io/\xff"}, panel},  // not UTF-8: ignored
      {{"zelto-shell", "--zelto-other", "https://app.zelto.io/a"}, panel},
  };
  for (const auto& c : cases) EXPECT_EQ(zelto::start::choose_start_address(c.args, panel), c.want) << c.args.back();
}

TEST(WindowUrl, HttpBytesGiveAnExternalAddressElseTheAppPage) {
  using K = desk::WindowUrl::Kind;
  struct Case {
    std::string text;
    K kind;
    std::string address;
  } cases[] = {
      {"https://app.zelto.io/a?b", K::external, "https://app.zelto.io/a?b"},
      {"https://APP.zelto.io:443/a", K::external, "https://app.zelto.io/a"},
      {"HTTPS://app.zelto.io/a", K::app, "zelto://localhost/index.html"},
      {"Https://app.zelto.io/a", K::app, "zelto://localhost/index.html"},
      {"htt", K::app, "zelto://localhost/index.html"},
  };
  for (const auto& c : cases) {
    auto u = zelto::start::window_url_for(c.text);
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->kind, c.kind) << c.text;
    EXPECT_EQ(u->address(), c.address) << c.text;
  }
  // This begins with http but its bracket is not closed, so it does not parse: the result is empty
  // rather than the app page.
  EXPECT_FALSE(zelto::start::window_url_for("http://[::1"));
}

TEST(MainWindowScript, PrefixLinesThenPageScript) {
  std::string s = zelto::main_window_script("https://app.zelto.io/a?q=\"x\"", "");
  const std::string head =
      "window.__ZL_PANEL_URL=\"https://app.zelto.io/a?q=\\\"x\\\"\";\nwindow.__ZL_BOOT_LANG=\"\";\n";
  // substr throws when its start lies beyond the end, so a script shorter than the head has to
  // stop the test here.
  ASSERT_GE(s.size(), head.size());
  EXPECT_EQ(s.substr(0, head.size()), head);
  EXPECT_EQ(s.substr(head.size()), zelto::page_script());
  EXPECT_EQ(
      zelto::main_window_script("HTTPS://x", "fa"),
      "window.__ZL_PANEL_URL=\"HTTPS://x\";\nwindow.__ZL_BOOT_LANG=\"fa\";\n" + std::string(zelto::page_script()));
}

// Presence decides, not the value: an empty string and "0" both survive.
TEST(WebKitEnvironment, AbsentBecomesOnePresentStays) {
  unsetenv("ZELTO_TEST_FLAG_A");
  setenv("ZELTO_TEST_FLAG_B", "", 1);
  setenv("ZELTO_TEST_FLAG_C", "0", 1);
  for (const char* n : {"ZELTO_TEST_FLAG_A", "ZELTO_TEST_FLAG_B", "ZELTO_TEST_FLAG_C"})
    zelto::start::set_env_flag_on_if_absent(n);
  EXPECT_STREQ(getenv("ZELTO_TEST_FLAG_A"), "1");
  EXPECT_STREQ(getenv("ZELTO_TEST_FLAG_B"), "");
  EXPECT_STREQ(getenv("ZELTO_TEST_FLAG_C"), "0");
}

}  // namespace
