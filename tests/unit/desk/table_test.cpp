// The command table against the built-in manifests, and the commands that
// need no window, called through their handlers as the bridge calls them.
#include <gtest/gtest.h>

#include <set>

#include "desk/access.h"
#include "impl.h"
#include "plugins.h"

namespace {

using nlohmann::json;

std::set<std::string> default_set_commands() {
  std::set<std::string> out;
  for (const auto& m : desk::builtin_manifests()) {
    if (m.plugin.empty() || !m.default_set) continue;
    for (const auto& id : m.default_set->permissions)
      for (const auto& c : m.permissions.at(id).allowed) out.insert("plugin:" + m.plugin + "|" + c);
  }
  return out;
}

TEST(FrameworkTable, EveryDefaultCommandHasAHandlerAndNoOtherDoes) {
  auto table = desk::default_framework_commands();
  auto defaults = default_set_commands();
  EXPECT_EQ(defaults.size(), 92u);
  for (const auto& c : defaults) EXPECT_NE(table.find(c), nullptr) << c;
  for (const auto& m : desk::builtin_manifests()) {
    if (m.plugin.empty()) continue;
    for (const auto& [id, p] : m.permissions)
      for (const auto& c : p.allowed) {
        std::string full = "plugin:" + m.plugin + "|" + c;
        if (!defaults.count(full)) {
          EXPECT_EQ(table.find(full), nullptr) << full;
        }
      }
  }
}

// An application object without a toolkit: enough for handlers that read
// only the application's identity.
struct Fixture : testing::Test {
  std::unique_ptr<desk::App> app;
  desk::FrameworkCommands table = desk::default_framework_commands();

  void SetUp() override {
    auto impl = std::make_unique<desk::App::Impl>();
    impl->context.info = {"Zelto-sorvel", "1.1.0", "io.zelto.desktop.sorvel"};
    app = std::make_unique<desk::App>(std::move(impl));
  }

  // {ok, value} or {ok: false, error}, as the page sees it.
  json call(const std::string& cmd, std::optional<json> args = json::object()) {
    desk::Invoke inv{cmd, std::move(args), "main", "https://app.zelto.io/", {}, app.get(), {}};
    const desk::FrameworkHandler* h = table.find(cmd);
    if (!h) return {{"ok", false}, {"error", "no handler"}};
    auto r = (*h)(*app, inv);
    if (r) return {{"ok", true}, {"value", *r}};
    return {{"ok", false}, {"error", r.error()}};
  }
  static json ok(json v) { return {{"ok", true}, {"value", std::move(v)}}; }
  static json err(std::string e) { return {{"ok", false}, {"error", std::move(e)}}; }
};

TEST_F(Fixture, AppGetters) {
  EXPECT_EQ(call("plugin:app|name"), ok("Zelto-sorvel"));
  EXPECT_EQ(call("plugin:app|version"), ok("1.1.0"));
  EXPECT_EQ(call("plugin:app|identifier"), ok("io.zelto.desktop.sorvel"));
  EXPECT_EQ(call("plugin:app|supports_multiple_windows"), ok(true));
  EXPECT_TRUE(call("plugin:app|framework_version")["value"].is_string());

  ::unsetenv("APPIMAGE");
  EXPECT_EQ(call("plugin:app|bundle_type"), ok(nullptr));
  ::setenv("APPIMAGE", "", 1);
  EXPECT_EQ(call("plugin:app|bundle_type"), ok(nullptr));
  ::setenv("APPIMAGE", "/home/u/Applications/x.AppImage", 1);
  EXPECT_EQ(call("plugin:app|bundle_type"), ok("appimage"));
  ::unsetenv("APPIMAGE");
}

TEST_F(Fixture, MenusAndTrayAnswerOneClearError) {
  for (const auto& c : default_set_commands()) {
    if (c.rfind("plugin:menu|", 0) == 0) {
      EXPECT_EQ(call(c, json{{"id", 1}}), err("menus are not supported by this shell")) << c;
    } else if (c.rfind("plugin:tray|", 0) == 0) {
      EXPECT_EQ(call(c), err("tray icons are not supported by this shell")) << c;
    }
  }
}

TEST_F(Fixture, PathCommandsThroughTheBridgeRules) {
  const std::string B = "plugin:path|basename", J = "plugin:path|join";
  struct Case {
    std::string cmd;
    std::optional<json> args;
    json want;
  } cases[] = {
      {B, json{{"path", "/a/b.png"}, {"ext", ".png"}}, ok("b")},
      {B, json{{"path", "/a/b.png"}, {"ext", nullptr}}, ok("b.png")},  // null = not given
      {B, json::object(), err("invalid argument path for command plugin:path|basename: required")},
      {B, json{{"path", nullptr}}, err("invalid argument path for command plugin:path|basename: required")},
      {B, json{{"path", 7}}, err("invalid argument path for command plugin:path|basename: expected a string")},
      {B, json{{"path", "a"}, {"ext", false}},
       err("invalid argument ext for command plugin:path|basename: expected a string")},
      {B, json{{"path", std::string("a\0b", 3)}},
       err("invalid argument path for command plugin:path|basename: a path cannot hold a NUL character")},
      {B, std::nullopt, err("command plugin:path|basename expects JSON arguments")},
      {"plugin:path|dirname", json{{"path", "/a/b"}}, ok("/a")},
      {"plugin:path|extname", json{{"path", "x.tar.gz"}}, ok(".gz")},
      {"plugin:path|is_absolute", json{{"path", "/x"}}, ok(true)},
      {"plugin:path|normalize", json{{"path", "/a/../b/./c/"}}, ok("/b/c/")},
      {J, json{{"paths", {"/a", "b", "../c"}}}, ok("/a/c")},
      {J, json{{"paths", "/a"}},
       err("invalid argument paths for command plugin:path|join: expected an array of strings")},
      {J, json{{"paths", {"/a", 1}}},
       err("invalid argument paths for command plugin:path|join: expected an array of strings")},
      {"plugin:path|resolve", json{{"paths", {"/x", "y", ".."}}}, ok("/x")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.cmd, c.args), c.want) << c.cmd << " " << (c.args ? c.args->dump() : "raw");
}

TEST_F(Fixture, ResolveDirectory) {
  const std::string R = "plugin:path|resolve_directory";
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("XDG_CONFIG_HOME", "/config", 1);
  struct Case {
    json args;
    json want;
  } cases[] = {
      {{{"directory", "app_data"}}, ok("/data/io.zelto.desktop.sorvel")},
      {{{"directory", "app_config"}, {"path", "a/./b.json"}}, ok("/config/io.zelto.desktop.sorvel/a/b.json")},
      {{{"directory", "app_config"}, {"path", ""}}, ok("/config/io.zelto.desktop.sorvel")},
      {{{"directory", "app_config"}, {"path", "a/../b"}}, ok("/config/io.zelto.desktop.sorvel/b")},
      {{{"directory", "app_config"}, {"path", "../other"}},
       err("invalid argument path for command plugin:path|resolve_directory: must be a relative path inside the "
           "folder")},
      {{{"directory", "app_config"}, {"path", "a/../../x"}},
       err("invalid argument path for command plugin:path|resolve_directory: must be a relative path inside the "
           "folder")},
      {{{"directory", "app_config"}, {"path", "/etc/passwd"}},
       err("invalid argument path for command plugin:path|resolve_directory: must be a relative path inside the "
           "folder")},
      {{{"directory", "nowhere"}},
       err("invalid argument directory for command plugin:path|resolve_directory: unknown folder nowhere")},
      {{{"directory", 4}},
       err("invalid argument directory for command plugin:path|resolve_directory: expected a string")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(R, c.args), c.want) << c.args.dump();
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Fixture, WindowCommandsWithoutTheirWindow) {
  // A call whose window closed meanwhile, or that names no open window.
  EXPECT_EQ(call("plugin:window|title"), err("the window is gone"));
  EXPECT_EQ(call("plugin:window|title", json{{"label", "private-x"}}), err("no window labelled private-x"));
  EXPECT_EQ(call("plugin:window|is_maximized", json{{"label", 3}}),
            err("invalid argument label for command plugin:window|is_maximized: expected a string"));
  EXPECT_EQ(call("plugin:webview|webview_size", json{{"label", "nope"}}), err("no window labelled nope"));
  EXPECT_EQ(call("plugin:window|activity_name"), err("windows have no activity name on Linux"));
  EXPECT_EQ(call("plugin:window|scene_identifier"), err("windows have no scene identifier on Linux"));
  EXPECT_EQ(call("plugin:resources|close", json{{"rid", 1}}), err("no resource with id 1"));
  EXPECT_EQ(call("plugin:resources|close", json{{"rid", -1}}),
            err("invalid argument rid for command plugin:resources|close: expected a non-negative integer"));
  EXPECT_EQ(call("plugin:app|register_listener", json{{"event", "focus"}, {"handler", 1}}),
            err("invalid argument event for command plugin:app|register_listener: expected "
                "\"window-close-requested\" or \"exit-requested\""));
}

}  // namespace
