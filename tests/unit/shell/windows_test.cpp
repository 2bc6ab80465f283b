// The display-free rules of the window commands: operation words, size
// clamps, label filtering, the address test with each command's texts, and
// what a further window is built with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "page/page_script.h"
#include "shell/open_window.h"
#include "shell/window_ctl.h"

namespace {

using namespace zelto::shell;
using std::nullopt;
using std::optional;

// Already in the form the parser writes back, so the script test below can expect it unchanged.
const char panel[] = "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10";

TEST(WindowOp, WordsAreMatchedExactly) {
  const std::pair<const char*, optional<WindowOp>> cases[] = {
      {"size", WindowOp::size},
      {"close", WindowOp::close},
      {"front", WindowOp::front},
      {"framed", WindowOp::framed},
      {"frameless", WindowOp::frameless},
      {"maximize", WindowOp::maximize},
      {"fullscreen", WindowOp::fullscreen},
      {"Size", nullopt},
      {"SIZE", nullopt},
      {"size ", nullopt},
      {" size", nullopt},
      {"siz", nullopt},
      {"maximise", nullopt},
      {"frame", nullopt},
      {"", nullopt},
      {"unmaximize", nullopt},
  };
  // The word is streamed in quotes so that a failing row with a leading or trailing blank can be
  // told apart.
  for (const auto& [word, want] : cases) EXPECT_EQ(parse_window_op(word), want) << '"' << word << '"';
  // The explicit length 6 keeps the nul and the x in the string. A parser that stopped at the nul
  // would see "size" and wrongly accept it.
  EXPECT_EQ(parse_window_op(std::string("size\0x", 6)), nullopt);
}

// The wanted sizes are doubles because ctl_size clamps without rounding; to_window_size does the
// rounding later.
struct SizeCase {
  optional<double> w, h;
  double want_w, want_h;
};

// Width and height are handled independently: an absent one takes its default (1280 or 800), a
// given one is clamped to 320..7680 or 240..4320. So {absent, 500} gives 1280 x 500. NaN counts as
// given and ends at the minimum, not at the default.
TEST(WindowCtlSize, DefaultsAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const SizeCase cases[] = {
      {nullopt, nullopt, 1280, 800},
      {100, 100, 320, 240},
      {320, 240, 320, 240},
      {319.9, 239.9, 320, 240},
      {10000, 9000, 7680, 4320},
      {7680, 4320, 7680, 4320},
      {1000.5, 700.25, 1000.5, 700.25},  // reaches the toolkit step unrounded
      {-5, 0, 320, 240},
      {nullopt, 500, 1280, 500},
      {900, nullopt, 900, 800},
      {inf, -inf, 7680, 240},
      {std::nan(""), std::nan(""), 320, 240},
  };
  for (const auto& c : cases) {
    auto s = ctl_size(c.w, c.h);
    // Exact comparison of doubles is sound here: the limits are whole numbers, and 1000.5 and
    // 700.25 have exact binary forms.
    EXPECT_EQ(s.width, c.want_w) << c.w.value_or(-1);
    EXPECT_EQ(s.height, c.want_h) << c.h.value_or(-1);
  }
}

// 1000.5 lies exactly on a half and goes up to 1001, while 700.49 goes down to 700.
TEST(WindowCtlSize, ToolkitPixelsRoundHalvesAwayFromZero) {
  EXPECT_EQ(to_window_size({1000.5, 700.49}), (desk::Size{1001, 700}));
  EXPECT_EQ(to_window_size({320, 240}), (desk::Size{320, 240}));
}

// Defaults and upper limits are those of ctl_size, but the minimum is 480 x 360 and the result is
// already rounded: {800.5, 600.4} becomes 801 x 600.
TEST(FurtherWindowSize, DefaultsAndClamps) {
  const struct {
    optional<double> w, h;
    desk::Size want;
  } cases[] = {
      {nullopt, nullopt, {1280, 800}},    {200, 100, {480, 360}}, {9000, nullopt, {7680, 800}},
      {nullopt, 5000, {1280, 4320}},      {480, 360, {480, 360}}, {800.5, 600.4, {801, 600}},
      {std::nan(""), -1e300, {480, 360}},
  };
  for (const auto& c : cases) EXPECT_EQ(further_window_size(c.w, c.h), c.want) << c.w.value_or(-1);
}

// Characters other than ASCII letters, digits, '-' and '_' are dropped, and "zelto-game" stands in
// when nothing is left. The limit of 48 counts kept characters, not input: after 47 b's the '!'
// costs nothing, c is the 48th and d is cut.
TEST(FurtherWindowLabel, FilteredToAllowedCharactersAnd48) {
  const std::string sixty(60, 'a');
  const std::string forty_eight(48, 'a');
  const struct {
    optional<std::string> in;
    std::string want;
  } cases[] = {
      {nullopt, "zelto-game"},
      {"", "zelto-game"},
      {"zelto-battle-x", "zelto-battle-x"},
      {"private-x", "private-x"},
      {"my game!", "mygame"},
      {"a_b-C9", "a_b-C9"},
      {sixty, forty_eight},
      {"بازی", "zelto-game"},                        // only non-ASCII letters
      {"!!! ...", "zelto-game"},                     // only punctuation
      {"zelto-battle-\xd8\xa8x", "zelto-battle-x"},  // non-ASCII inside is dropped
      {"main", "main"},
      {std::string(47, 'b') + "!cd", std::string(47, 'b') + "c"},  // 48 kept, then stop
      {"private-\n\t/..", "private-"},
      {std::string("a\0b", 3), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(further_window_label(c.in), c.want) << c.in.value_or("<none>");
}

TEST(FurtherWindowTitle, DefaultIsThePlatformName) { EXPECT_EQ(default_window_title(), "زلتو"); }

// When an address is accepted both columns are equal; when it is refused they differ only in the
// command prefix.
struct AddressCase {
  const char* address;
  const char* open_window;      // answer of zelto_open_window: the address written back, or its error
  const char* open_app_window;  // the same for zelto_open_app_window
};

// There are two kinds of refusal. Text that does not parse, such as port 99999 (above 65535), is a
// "bad address"; one that parses with another scheme or host is "foreign", which includes
// javascript: and data:. An accepted address comes back as the parser writes it: 443 is dropped as
// the https default, 8443 stays, a blank becomes %20, and the path keeps its case.
TEST(PanelAddress, TestedAfterParsingWithEachCommandsTexts) {
  const AddressCase cases[] = {
      {"https://app.zelto.io/game/1", "https://app.zelto.io/game/1", "https://app.zelto.io/game/1"},
      {"HTTPS://APP.ZELTO.IO/Game", "https://app.zelto.io/Game", "https://app.zelto.io/Game"},
      {"https://app.zelto.io:8443/x?q=1#f", "https://app.zelto.io:8443/x?q=1#f", "https://app.zelto.io:8443/x?q=1#f"},
      {"https://u:p@app.zelto.io/", "https://u:p@app.zelto.io/", "https://u:p@app.zelto.io/"},
      {"https://app.zelto.io:443/a", "https://app.zelto.io/a", "https://app.zelto.io/a"},
      {"https://app.zelto.io/a b", "https://app.zelto.io/a%20b", "https://app.zelto.io/a%20b"},
      {"http://app.zelto.io/game", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"https://play.zelto.io/game", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"https://zelto.io/", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"https://app.zelto.io.evil.test/", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"https://app.zelto.io@evil.test/", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"https://app.zelto.io./", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"wss://app.zelto.io/", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"javascript:alert(1)", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"data:text/html,hi", "zelto_open_window: foreign host refused", "foreign host refused"},
      {"not an address", "zelto_open_window: bad address", "bad address"},
      {"", "zelto_open_window: bad address", "bad address"},
      {"/app/sorvel", "zelto_open_window: bad address", "bad address"},
      {"https://app.zelto.io:99999/", "zelto_open_window: bad address", "bad address"},
      {"https://", "zelto_open_window: bad address", "bad address"},
  };
  for (const auto& c : cases) {
    for (auto [cmd, want] : {std::pair{AddressFor::open_window, c.open_window},
                             std::pair{AddressFor::open_app_window, c.open_app_window}}) {
      auto r = check_panel_address(c.address, cmd, panel);
      // Address and error are folded into one string, so a single column can hold either, and an
      // address accepted by mistake shows up as a mismatch.
      EXPECT_EQ(r ? *r : r.error(), want) << c.address;
    }
  }
}

// Here both commands put their name before the text, unlike "bad address" and "foreign host
// refused", which open_app_window gives bare.
TEST(PanelAddress, AnUnparsablePanelAddressIsNamedPerCommand) {
  auto a = check_panel_address("https://app.zelto.io/", AddressFor::open_window, "no panel");
  auto b = check_panel_address("https://app.zelto.io/", AddressFor::open_app_window, "no panel");
  EXPECT_EQ(a.error(), "zelto_open_window: no panel address");
  EXPECT_EQ(b.error(), "zelto_open_app_window: no panel address");
  // The panel address is tested before the requested one.
  EXPECT_EQ(check_panel_address("::", AddressFor::open_app_window, "").error(),
            "zelto_open_app_window: no panel address");
}

// These call the real command, without a stub for the program, so only addresses that must be
// refused belong here.
TEST(PanelAddress, CommandsRefuseBeforeAnythingRuns) {
  // Refused before any program starts.
  EXPECT_EQ(open_app_window("nope").error(), "bad address");
  EXPECT_EQ(open_app_window("http://app.zelto.io/app/x").error(), "foreign host refused");
}

// The script is one assignment line followed by the unchanged page script.
TEST(FurtherWindow, ScriptHasOnlyThePanelAddressLine) {
  auto s = further_window_script(panel);
  ASSERT_TRUE(s) << s.error();
  const std::string line = std::string("window.__ZL_PANEL_URL=\"") + panel + "\";\n";
  EXPECT_EQ(*s, line + std::string(zelto::page_script()));
  // The search covers the page script too, so that name followed by an equals sign must not appear
  // there either.
  EXPECT_EQ(s->find("__ZL_BOOT_LANG="), std::string::npos);
  // The panel address as the parser writes it back.
  auto t = further_window_script("HTTPS://App.Zelto.IO:443/app/x?a=\"b\"");
  ASSERT_TRUE(t);
  // The slice runs through the first newline, leaving the page script out. The quotes in the query
  // arrive as %22, so they cannot end the JavaScript string early.
  EXPECT_EQ(t->substr(0, t->find('\n') + 1), "window.__ZL_PANEL_URL=\"https://app.zelto.io/app/x?a=%22b%22\";\n");
  EXPECT_FALSE(further_window_script("nope"));
}

// The empty title must stay empty: the settings do not fill in default_window_title. The minimum
// of further_window_size bounds only the size asked for, so min_size stays unset even at 480 x
// 360.
TEST(FurtherWindow, SettingsHaveNoMinimumAndOneScript) {
  auto s = further_window_settings("https://app.zelto.io/g", "zelto-game", "", {480, 360}, "S");
  EXPECT_EQ(s.label, "zelto-game");
  EXPECT_EQ(s.url.kind, desk::WindowUrl::Kind::external);
  EXPECT_EQ(s.url.text, "https://app.zelto.io/g");
  EXPECT_EQ(s.title, "");
  EXPECT_EQ(s.inner_size, (desk::Size{480, 360}));
  EXPECT_FALSE(s.min_size);
  EXPECT_FALSE(s.maximized);
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.decorated);
  EXPECT_EQ(s.init_scripts, std::vector<std::string>{"S"});
}

// Only the argument list is checked; nothing is started. Blanks, '&' and ';' stay inside the one
// element, with no shell quoting added. The address is passed on as given, its blanks not turned
// into %20, so any check or normalising has to happen before this call.
TEST(AppWindow, StartsOurOwnExecutableWithTheAddressAsOneArgument) {
  EXPECT_EQ(app_window_argv("https://app.zelto.io/app/x?a=1&b=2 ; rm -rf /"),
            (std::vector<std::string>{"/proc/self/exe", "https://app.zelto.io/app/x?a=1&b=2 ; rm -rf /"}));
}

}  // namespace
