// The own-page check and the gate and ready commands, one table of calling
// windows checked against all of them.
#include <gtest/gtest.h>

#include <string>

#include "shell/own_page.h"

namespace {

using zelto::shell::app_ready;
using zelto::shell::gate_open;
using zelto::shell::gate_show;
using zelto::shell::is_own_page;

// Rows with a wrong label use this address, which the "main" row shows to be accepted, so there
// the label alone causes the refusal.
const char panel[] = "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10";

// One calling window: its label, the address it reports, and whether is_own_page, both gates and
// app_ready should all accept it.
struct Case {
  const char* label;
  const char* page_url;
  bool own;
};

const Case cases[] = {
    {"main", panel, true},
    {"main", "https://app.zelto.io:8443/app/sorvel", true},  // port ignored
    {"main", "https://app.zelto.io/app/remote-desktop?x=1#top", true},
    {"main", "https://user:pw@app.zelto.io/", true},
    {"main", "HTTPS://APP.Zelto.IO/app/sorvel", true},  // compared after normalisation
    {"main", "https://app.zelto.io:443/", true},
    {"main", "http://app.zelto.io/app/sorvel", false},
    {"main", "wss://app.zelto.io/", false},
    {"main", "https://play.zelto.io/app/sorvel", false},
    {"main", "https://zelto.io/", false},
    {"main", "https://app.zelto.io.evil.example/", false},
    {"main", "https://evil.example/?https://app.zelto.io/", false},
    {"main", "https://app.zelto.io@evil.example/", false},
    {"main", "https://app.zelto.io./", false},
    {"main", "about:blank", false},
    {"main", "", false},  // no address reported
    {"main", "app.zelto.io/app/sorvel", false},
    {"main", "https://", false},
    {"main", "https://app.zelto.io:99999/", false},  // does not parse
    {"Main", panel, false},
    {"main ", panel, false},
    {"MAIN", panel, false},
    {"", panel, false},
    {"zelto-game", panel, false},
    {"private-main", panel, false},
    {"zelto-battle-1", panel, false},
};

TEST(OwnPage, CommandsActOnlyForTheOwnPage) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " | " + c.page_url);
    EXPECT_EQ(is_own_page(c.label, c.page_url), c.own);

    int shown = 0;
    auto show = [&]() -> sys::Result<void> {
      ++shown;
      return {};
    };
    // The braced list compiles only while both gates have the same function type.
    for (auto* gate : {&gate_open, &gate_show}) {
      // Without this reset the second gate would see the first one's call and count 2 for an own
      // page.
      shown = 0;
      auto r = (*gate)(c.label, c.page_url, show);
      if (c.own) {
        // ASSERT rather than EXPECT, because the next line dereferences r. A failure here ends the
        // whole test, so later rows go unchecked.
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, nullptr);
        EXPECT_EQ(shown, 1);
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "gate: not the application's own page");
        // A refusal must come before the callback: a gate that showed the window and then answered
        // with an error would fail here.
        EXPECT_EQ(shown, 0);
      }
    }

    auto ready = app_ready(c.label, c.page_url);
    if (c.own) {
      ASSERT_TRUE(ready.ok()) << ready.error();
      EXPECT_EQ(*ready, nullptr);
    } else {
      ASSERT_FALSE(ready.ok());
      EXPECT_EQ(ready.error(), "ready: not the application's own page");
    }
  }
}

// The label and address pass the check, so the error can only come from show. Both gates must hand
// it on unchanged, without their own "gate:" prefix.
TEST(OwnPage, FailedShowIsTheAnswer) {
  auto show = []() -> sys::Result<void> { return sys::error("the window is gone"); };
  for (auto* gate : {&gate_open, &gate_show}) {
    auto r = (*gate)("main", panel, show);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the window is gone");
  }
}

// The third argument replaces the default panel address. Both hosts are normalised before
// comparison: in 0x7f.1 the first part is 127 and the last fills the remaining three bytes, giving
// 127.0.0.1. A panel address that does not parse matches no page here.
TEST(OwnPage, PanelHostComparedInSerializedForm) {
  const struct {
    const char* panel_url;
    const char* page_url;
    bool own;
  } cases[] = {
      // Internationalised names compare in their ASCII form.
      {"https://b\u00fccher.example/app", "https://xn--bcher-kva.example/", true},
      {"https://xn--bcher-kva.example/app", "https://B\u00dcCHER.example/x", true},
      {"https://127.0.0.1:8443/app", "https://0x7f.1/", true},
      {"https://[::1]/app", "https://[0:0::1]:9/", true},
      {"https://app.zelto.io/app", "https://127.0.0.1/", false},
      {"not a url", "https://app.zelto.io/", false},
      {"", "https://app.zelto.io/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.panel_url) + " | " + c.page_url);
    EXPECT_EQ(is_own_page("main", c.page_url, c.panel_url), c.own);
  }
}

}  // namespace
