#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <set>

#include "config/config.h"
#include "zelto/settings.h"

namespace {

using zelto::config::SemVer;

const desk::AccessTable& table() {
  static const desk::AccessTable t = zelto::config::build_access_table();
  return t;
}

TEST(AccessTable, HasTheExpectedSize) {
  auto f = table().figures();
  EXPECT_EQ(f.commands, 122u);
  EXPECT_EQ(f.entries, 488u);
  EXPECT_EQ(f.label_patterns, 1464u);
  EXPECT_EQ(f.url_patterns, 366u);
  EXPECT_EQ(f.manifests, 11u);
  EXPECT_EQ(f.permissions, 386u);
  EXPECT_TRUE(table().denied().empty());
}

TEST(AccessTable, EveryCommandHasTheSameFourEntries) {
  const std::vector<std::string> origins = {"", std::string("https://") + zelto::settings::app_host,
                                            std::string("https://") + zelto::settings::second_host,
                                            std::string("https://*.") + zelto::settings::domain};
  std::set<std::string> own;
  for (const auto& [name, entries] : table().allowed()) {
    if (name.rfind("plugin:", 0) != 0) own.insert(name);
    ASSERT_EQ(entries.size(), 4u) << name;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(entries[i].origin.is_local(), i == 0) << name;
      EXPECT_EQ(entries[i].origin.source(), origins[i]) << name;
      ASSERT_EQ(entries[i].window_labels.size(), 3u);
      EXPECT_EQ(entries[i].window_labels[0].source(), "main");
      EXPECT_EQ(entries[i].window_labels[1].source(), "zelto-battle-*");
      EXPECT_EQ(entries[i].window_labels[2].source(), "private-*");
      EXPECT_TRUE(entries[i].webview_labels.empty());
    }
  }
  auto cmds = zelto::config::own_commands();
  EXPECT_EQ(own, std::set<std::string>(cmds.begin(), cmds.end()));
  EXPECT_EQ(own.size(), 30u);
}

TEST(AccessTable, OwnManifestHasAnAllowAndADenyPerCommand) {
  auto m = zelto::config::own_manifest();
  EXPECT_EQ(m.permissions.size(), 60u);
  EXPECT_FALSE(m.default_set);
  const auto& allow = m.permissions.at("allow-zelto-signin-forget-here");
  EXPECT_EQ(allow.allowed, std::vector<std::string>{"zelto_signin_forget_here"});
  EXPECT_TRUE(allow.denied.empty());
  const auto& deny = m.permissions.at("deny-zelto-signin-forget-here");
  EXPECT_TRUE(deny.allowed.empty());
  EXPECT_EQ(deny.denied, std::vector<std::string>{"zelto_signin_forget_here"});
  EXPECT_TRUE(m.permissions.count("allow-vemba-private-window"));
  EXPECT_TRUE(m.permissions.count("deny-tts-available"));
}

constexpr const char* k_panel = "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10";

struct Call {
  const char* label;
  const char* page;  // "local" for the own scheme; nullptr: did not parse
  const char* command;
  bool admitted;
};

TEST(AccessTable, AdmitsOnlyTheRulesLabelsAndOrigins) {
  const Call cases[] = {
      {"main", k_panel, "tts_speak", true},
      {"zelto-game", k_panel, "tts_speak", false},
      {"zelto-game", k_panel, "plugin:window|title", false},
      {"zelto-game", "local", "tts_speak", false},
      {"zelto-game", "https://play.zelto.io/", "plugin:app|version", false},
      // Labels: exact "main", or the two prefixes, case-sensitive.
      {"private-", k_panel, "tts_speak", true},
      {"zelto-battle-", k_panel, "tts_speak", true},
      {"private-room-2", k_panel, "zelto_window_ctl", true},
      {"zelto-battle-42", k_panel, "plugin:window|title", true},
      {"Main", k_panel, "tts_speak", false},
      {"MAIN", k_panel, "tts_speak", false},
      {"main2", k_panel, "tts_speak", false},
      {"main ", k_panel, "tts_speak", false},
      {"", k_panel, "tts_speak", false},
      {"Private-1", k_panel, "tts_speak", false},
      {"my-private-1", k_panel, "tts_speak", false},
      {"zelto-battle", k_panel, "tts_speak", false},
      {"x-zelto-battle-1", k_panel, "tts_speak", false},
      // Origins: app host, second host, any subdomain, over https only.
      {"main", "https://play.zelto.io/game/1", "tts_speak", true},
      {"main", "https://cdn.zelto.io/", "tts_speak", true},
      {"main", "https://a.b.zelto.io/", "tts_speak", true},
      {"main", "HTTPS://APP.ZELTO.IO/APP", "tts_speak", true},
      {"main", "https://app.zelto.io:443/", "tts_speak", true},
      {"main", "https://zelto.io/", "tts_speak", false},
      {"main", "https://zelto.io.example.com/", "tts_speak", false},
      {"main", "https://evilzelto.io/", "tts_speak", false},
      {"main", "https://example.com/", "tts_speak", false},
      {"main", "http://app.zelto.io/app/sorvel", "tts_speak", false},
      {"main", "http://play.zelto.io/", "tts_speak", false},
      {"main", "wss://app.zelto.io/", "tts_speak", false},
      {"main", "https://app.zelto.io:8443/", "tts_speak", false},
      {"main", nullptr, "tts_speak", false},
      {"main", "local", "tts_speak", true},
      {"main", "local", "plugin:app|name", true},
      // Path, query and fragment never matter.
      {"main", "https://app.zelto.io/", "zelto_signin_state", true},
      {"main", "https://app.zelto.io/any/deep/path?q=1&r=%20#frag", "zelto_signin_state", true},
      {"main", "https://play.zelto.io/?#", "zelto_signin_state", true},
      // Admitted though nothing handles them: the bridge then answers "not found".
      {"main", k_panel, "vemba_devtools", true},
      {"main", k_panel, "vemba_set_options", true},
      // Framework commands: the default sets only.
      {"main", k_panel, "plugin:window|set_size", false},
      {"private-1", k_panel, "plugin:window|set_size", false},
      {"main", "local", "plugin:window|set_size", false},
      {"main", k_panel, "plugin:window|close", false},
      {"main", k_panel, "plugin:window|create", false},
      {"main", k_panel, "plugin:webview|clear_all_browsing_data", false},
      {"main", k_panel, "plugin:app|app_hide", false},
      {"main", k_panel, "plugin:app|default_window_icon", false},
      {"main", k_panel, "plugin:window|internal_toggle_maximize", true},
      {"main", k_panel, "plugin:webview|internal_toggle_devtools", true},
      {"main", k_panel, "plugin:menu|popup", true},
      {"main", k_panel, "plugin:tray|set_tooltip", true},
      {"main", k_panel, "plugin:path|resolve_directory", true},
      {"main", k_panel, "plugin:resources|close", true},
      // Names are exact.
      {"main", k_panel, "window|title", false},
      {"main", k_panel, "title", false},
      {"main", k_panel, "plugin:window|Title", false},
      {"main", k_panel, "TTS_SPEAK", false},
      {"main", k_panel, "tts-speak", false},
      {"main", k_panel, "allow-tts-speak", false},
      {"main", k_panel, "zelto_unknown", false},
      {"main", k_panel, "", false},
  };
  for (const auto& c : cases) {
    bool local = c.page && std::string_view(c.page) == "local";
    std::optional<url::Url> u;
    if (c.page && !local) {
      u = url::parse(c.page);
      ASSERT_TRUE(u) << c.page;
    }
    EXPECT_EQ(table().admits(c.command, c.label, desk::PageOrigin{local, u ? &*u : nullptr}), c.admitted)
        << c.command << " from \"" << c.label << "\" on " << (c.page ? c.page : "(unparsed)");
  }
}

// The names each panel's build carries; this test binary checks the one it
// was built for (the test command builds both panels).
struct BuildNames {
  std::string_view panel, product, identifier, path, title_en, description;
};
constexpr BuildNames k_builds[] = {
    {"sorvel", "Zelto-sorvel", "io.zelto.desktop.sorvel", "/app/sorvel", "Pelvar \u2014 Sorvel",
     "Zelto desktop standalone \u2014 sorvel"},
    {"remote-desktop", "Zelto-remote-desktop", "io.zelto.desktop.remote-desktop", "/app/remote-desktop",
     "Zelto \u2014 Remote Desktop", "Zelto desktop standalone \u2014 remote-desktop"},
};

const BuildNames& this_build() {
  for (const auto& b : k_builds)
    if (b.panel == zelto::settings::panel) return b;
  ADD_FAILURE() << "unknown panel " << zelto::settings::panel;
  return k_builds[0];
}

TEST(Identity, CarriesTheBuildsNames) {
  const BuildNames& b = this_build();
  auto id = zelto::config::build_identity();
  EXPECT_EQ(id.product_name, b.product);
  EXPECT_EQ(id.package_name, b.product);
  EXPECT_EQ(id.version_text, "1.1.0");
  EXPECT_EQ(id.version, (SemVer{1, 1, 0, "", ""}));
  EXPECT_EQ(id.identifier, b.identifier);
  EXPECT_EQ(id.author, "Zelto");
  EXPECT_EQ(id.description, b.description);
  EXPECT_EQ(zelto::settings::panel_path, b.path);
  EXPECT_EQ(zelto::settings::title_en, b.title_en);
  EXPECT_EQ(zelto::settings::panel_url, "https://app.zelto.io" + std::string(b.path) + "?standalone=1&sv=1.1.0.10");
}

TEST(Identity, ParsesSemanticVersions) {
  struct Case {
    const char* text;
    std::optional<SemVer> v;
  } cases[] = {
      {"1.1.0", SemVer{1, 1, 0, "", ""}},
      {"0.0.0", SemVer{0, 0, 0, "", ""}},
      {"10.20.30", SemVer{10, 20, 30, "", ""}},
      {"1.2.3-rc.1", SemVer{1, 2, 3, "rc.1", ""}},
      {"1.2.3-beta-2+build.7", SemVer{1, 2, 3, "beta-2", "build.7"}},
      {"1.2.3+exp.sha.5114f85", SemVer{1, 2, 3, "", "exp.sha.5114f85"}},
      {"1.1", std::nullopt},
      {"1.1.0.10", std::nullopt},
      {"01.1.0", std::nullopt},
      {"1.1.x", std::nullopt},
      {"1..0", std::nullopt},
      {"1.1.0-", std::nullopt},
      {"1.1.0+", std::nullopt},
      {"1.1.0-a..b", std::nullopt},
      {"1.1.0-a_b", std::nullopt},
      {" 1.1.0", std::nullopt},
      {"-1.1.0", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zelto::config::parse_semver(c.text), c.v) << c.text;
}

TEST(Context, BundlesIdentityIconAssetAndTable) {
  auto ctx = zelto::config::build_app_context();
  EXPECT_EQ(ctx.identity.product_name, this_build().product);
  EXPECT_EQ(ctx.icon_rgba, zelto::config::window_icon_rgba());
  EXPECT_EQ(ctx.asset_path, "/index.html");
  EXPECT_EQ(ctx.asset_mime, "text/html");
  EXPECT_EQ(ctx.asset_br, zelto::config::placeholder_index_br());
  EXPECT_EQ(ctx.access.figures().commands, 122u);
}

struct Rgba {
  int r, g, b, a;
};
Rgba pixel(int x, int y) {
  const uint8_t* p = zelto::config::window_icon_rgba() + (y * 32 + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(WindowIcon, IsTheZigZagWithArrowDotsAndRing) {
  EXPECT_EQ(zelto::config::window_icon_bytes, 4096u);
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {2, 2}, {16, 2}})
    EXPECT_EQ(pixel(x, y).a, 0) << x << "," << y;
  // Colour classes among opaque pixels.
  int blue = 0, yellow = 0, dark = 0, transparent = 0;
  int blue_low_left = 0, yellow_up_right = 0, dark_low_right = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      Rgba p = pixel(x, y);
      if (p.a == 0) {
        ++transparent;
        EXPECT_EQ(p.r + p.g + p.b, 0);  // no stray colour under full transparency
        continue;
      }
      if (p.a < 255) continue;
      if (p.b > 200 && p.r < 80) ++blue, blue_low_left += (x < 10 && y > 20);
      if (p.r > 230 && p.g > 170 && p.b < 80) ++yellow, yellow_up_right += (x > 20 && y < 12);
      if (p.b > 80 && p.b < 140 && p.r < 50 && p.g < 60) ++dark, dark_low_right += (x > 20 && y > 20);
    }
  EXPECT_GT(blue, 30);
  EXPECT_GT(blue_low_left, 5);  // the line starts at the lower left
  EXPECT_GT(yellow, 20);
  EXPECT_GT(yellow_up_right, 10);  // the arrow-head at the upper right
  EXPECT_GT(dark, 10);
  EXPECT_EQ(dark, dark_low_right);  // the ring, and only at the lower right
  EXPECT_GT(transparent, 32 * 32 / 2);
  EXPECT_EQ(pixel(26, 26).a, 0);  // the ring's hole
}

TEST(Placeholder, DecompressesToTheEmptyPage) {
  std::string_view br = zelto::config::placeholder_index_br();
  EXPECT_LT(br.size(), 472u);
  std::string plain(4096, '\0');
  size_t n = plain.size();
  ASSERT_EQ(BrotliDecoderDecompress(br.size(), reinterpret_cast<const uint8_t*>(br.data()), &n,
                                    reinterpret_cast<uint8_t*>(plain.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  plain.resize(n);
  EXPECT_EQ(plain.size(), 472u);
  EXPECT_EQ(plain.rfind("<!doctype html>\n<!--", 0), 0u);
  EXPECT_NE(plain.find("local front-end folder"), std::string::npos);
  EXPECT_NE(plain.find("never shown"), std::string::npos);
  EXPECT_TRUE(plain.ends_with("-->\n<html><body></body></html>\n"));
  EXPECT_EQ(plain.find("<script"), std::string::npos);
}

}  // namespace
