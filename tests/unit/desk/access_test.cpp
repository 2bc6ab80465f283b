#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "desk/access.h"

namespace {

using desk::AccessRule;
using desk::AccessTable;
using desk::PageOrigin;
using desk::PermissionManifest;

TEST(LabelGlob, MatchesWholeLabelCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"private-*", "private-", true},
      {"private-*", "private-a-b", true},
      {"private-*", "private", false},
      {"private-*", "my-private-1", false},
      {"private-*", "PRIVATE-1", false},
      {"*", "", true},
      {"*", "anything", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc-", false},
      {"*-end", "x-end-end", true},
      {"**", "", true},
      {"a?c", "abc", false},  // only "*" is special
      {"a?c", "a?c", true},
      {"[ab]", "a", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desk::LabelGlob(c.pattern).match(c.label), c.match) << c.pattern << " vs " << c.label;
}

// A small framework of two plugins and an application manifest, to show how
// identifiers and sets resolve.
PermissionManifest plugin_manifest(const std::string& plugin, std::vector<std::string> defaults,
                                   std::vector<std::string> others) {
  PermissionManifest m;
  m.name = "core:" + plugin;
  m.plugin = plugin;
  desk::PermissionSet set{"default", "", {}};
  for (auto* list : {&defaults, &others})
    for (const auto& c : *list) {
      m.permissions[desk::allow_permission_id(c)] = {desk::allow_permission_id(c), {c}, {}};
      m.permissions[desk::deny_permission_id(c)] = {desk::deny_permission_id(c), {}, {c}};
    }
  for (const auto& c : defaults) set.permissions.push_back(desk::allow_permission_id(c));
  m.default_set = set;
  return m;
}

std::vector<PermissionManifest> small_framework() {
  PermissionManifest core;
  core.name = "core";
  core.default_set = desk::PermissionSet{"default", "", {"core:win:default", "core:app:default"}};
  return {core, plugin_manifest("win", {"title", "is_visible"}, {"set_size", "close"}),
          plugin_manifest("app", {"version"}, {"app_hide"})};
}

PermissionManifest small_own() {
  PermissionManifest m;
  m.name = "demo";
  for (std::string c : {"do_it", "do_more"}) {
    m.permissions[desk::allow_permission_id(c)] = {desk::allow_permission_id(c), {c}, {}};
    m.permissions[desk::deny_permission_id(c)] = {desk::deny_permission_id(c), {}, {c}};
  }
  // A set that names itself through another: expansion must still end.
  m.default_set = desk::PermissionSet{"default", "", {"allow-do-it", "demo:default"}};
  return m;
}

AccessRule rule(std::vector<std::string> permissions) {
  AccessRule r;
  r.windows = {"main", "extra-*"};
  r.local = true;
  r.remote = {"https://app.example.test", "https://*.example.test"};
  r.permissions = std::move(permissions);
  return r;
}

std::set<std::string> keys(const AccessTable::EntryMap& m) {
  std::set<std::string> s;
  for (const auto& [k, v] : m) s.insert(k);
  return s;
}

TEST(AccessTable, ResolvesSetsAcrossManifestsIntoFullNames) {
  auto t = AccessTable::resolve(small_framework(), small_own(),
                                {rule({"core:default", "allow-do-more", "core:win:allow-set-size", "default"})});
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(keys(t->allowed()),
            (std::set<std::string>{"do_it", "do_more", "plugin:app|version", "plugin:win|is_visible",
                                   "plugin:win|set_size", "plugin:win|title"}));
  EXPECT_TRUE(t->denied().empty());
  const auto& entries = t->allowed().at("plugin:win|title");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].origin.is_local());
  EXPECT_EQ(entries[1].origin.source(), "https://app.example.test");
  EXPECT_EQ(entries[2].origin.source(), "https://*.example.test");
  ASSERT_EQ(entries[2].window_labels.size(), 2u);
  EXPECT_EQ(entries[2].window_labels[1].source(), "extra-*");

  auto f = t->figures();
  EXPECT_EQ(f.commands, 6u);
  EXPECT_EQ(f.entries, 18u);
  EXPECT_EQ(f.label_patterns, 36u);
  EXPECT_EQ(f.url_patterns, 12u);
  EXPECT_EQ(f.manifests, 4u);
  EXPECT_EQ(f.permissions, 16u);
}

TEST(AccessTable, RefusesToBuildFromBadData) {
  struct Case {
    const char* what;
    AccessRule rule;
    const char* error_part;
  } cases[] = {
      {"unknown own permission", rule({"allow-nothing"}), "allow-nothing"},
      {"unknown manifest", rule({"core:gone:default"}), "core:gone:default"},
      {"unknown plugin permission", rule({"core:win:allow-fly"}), "core:win:allow-fly"},
      {"bad URL pattern",
       [] {
         auto r = rule({"allow-do-it"});
         r.remote = {"not a pattern ("};
         return r;
       }(),
       "not a pattern ("},
  };
  for (const auto& c : cases) {
    auto t = AccessTable::resolve(small_framework(), small_own(), {c.rule});
    ASSERT_FALSE(t) << c.what;
    EXPECT_NE(t.error().find(c.error_part), std::string::npos) << c.what << ": " << t.error();
  }
}

struct Page {
  bool local;
  const char* address;  // nullptr: did not parse
};

bool admits(const AccessTable& t, std::string_view cmd, std::string_view label, Page p) {
  std::optional<url::Url> u;
  if (p.address) {
    u = url::parse(p.address);
    EXPECT_TRUE(u) << p.address;
  }
  return t.admits(cmd, label, PageOrigin{p.local, u ? &*u : nullptr});
}

TEST(AccessTable, AdmitsOnlyMatchingLabelAndOrigin) {
  auto t = AccessTable::resolve(small_framework(), small_own(), {rule({"core:default", "allow-do-it"})});
  ASSERT_TRUE(t) << t.error();
  const Page app{false, "https://app.example.test/x?y#z"}, sub{false, "https://a.b.example.test/"},
      bare{false, "https://example.test/"}, plain{false, "http://app.example.test/"},
      other{false, "https://example.org/"}, local{true, nullptr}, unparsed{false, nullptr};
  struct Case {
    const char* cmd;
    const char* label;
    Page page;
    bool admitted;
  } cases[] = {
      {"plugin:win|title", "main", app, true},
      {"plugin:win|title", "main", sub, true},
      {"plugin:win|title", "main", local, true},
      {"plugin:win|title", "extra-", app, true},
      {"plugin:win|title", "game", app, false},
      {"plugin:win|title", "main", bare, false},
      {"plugin:win|title", "main", plain, false},
      {"plugin:win|title", "main", other, false},
      {"plugin:win|title", "main", unparsed, false},
      {"plugin:win|set_size", "main", app, false},  // not granted
      {"title", "main", app, false},                // plugin commands need their full name
      {"plugin:win|TITLE", "main", app, false},
      {"do_it", "main", app, true},
      {"do_more", "main", app, false},
      {"", "main", app, false},
      // The channel-data fetch is let through before any lookup.
      {desk::channel_data_fetch_command.data(), "game", other, true},
      {desk::channel_data_fetch_command.data(), "main", unparsed, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(admits(*t, c.cmd, c.label, c.page), c.admitted) << c.cmd << " from " << c.label << " on "
                                                              << (c.page.address ? c.page.address
                                                                  : c.page.local ? "local"
                                                                                 : "?");
}

TEST(AccessTable, DenyWinsOverAllow) {
  AccessRule narrow = rule({"core:win:deny-title"});
  narrow.windows = {"main"};
  narrow.local = false;
  narrow.remote = {"https://app.example.test"};
  auto t = AccessTable::resolve(small_framework(), small_own(), {rule({"core:default"}), narrow});
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->denied().size(), 1u);
  // Denied only where the deny entry matches; elsewhere the allow stands.
  EXPECT_FALSE(admits(*t, "plugin:win|title", "main", {false, "https://app.example.test/"}));
  EXPECT_TRUE(admits(*t, "plugin:win|title", "main", {false, "https://sub.example.test/"}));
  EXPECT_TRUE(admits(*t, "plugin:win|title", "extra-1", {false, "https://app.example.test/"}));
  EXPECT_TRUE(admits(*t, "plugin:win|title", "main", {true, nullptr}));
  EXPECT_EQ(t->figures().entries, 3u * 3 + 1);
}

TEST(AccessTable, WebviewLabelsMatchTheWindowLabel) {
  AccessRule r = rule({"core:default"});
  r.windows = {};
  r.webviews = {"view-*"};
  auto t = AccessTable::resolve(small_framework(), small_own(), {r});
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(admits(*t, "plugin:app|version", "view-1", {true, nullptr}));
  EXPECT_FALSE(admits(*t, "plugin:app|version", "main", {true, nullptr}));
}

TEST(BuiltinManifests, HoldEachPluginsCommandsWithDefaultSets) {
  auto ms = desk::builtin_manifests();
  ASSERT_EQ(ms.size(), 10u);
  EXPECT_EQ(ms[0].name, "core");
  EXPECT_TRUE(ms[0].permissions.empty());
  ASSERT_TRUE(ms[0].default_set);
  EXPECT_EQ(ms[0].default_set->permissions.size(), 9u);

  struct Plugin {
    const char* name;
    size_t defaults, others;
  } expected[] = {{"app", 8, 7},       {"event", 4, 0}, {"image", 5, 0},    {"menu", 22, 0},   {"path", 8, 0},
                  {"resources", 1, 0}, {"tray", 12, 0}, {"webview", 4, 14}, {"window", 28, 50}};
  size_t permissions = 0, defaults = 0;
  for (const auto& p : expected) {
    auto it = std::find_if(ms.begin(), ms.end(), [&](const auto& m) { return m.plugin == p.name; });
    ASSERT_NE(it, ms.end()) << p.name;
    EXPECT_EQ(it->name, std::string("core:") + p.name);
    EXPECT_EQ(it->permissions.size(), 2 * (p.defaults + p.others)) << p.name;
    ASSERT_TRUE(it->default_set);
    EXPECT_EQ(it->default_set->identifier, "default");
    EXPECT_EQ(it->default_set->permissions.size(), p.defaults) << p.name;
    for (const auto& id : it->default_set->permissions) {
      ASSERT_TRUE(it->permissions.count(id)) << id;
      EXPECT_EQ(id.rfind("allow-", 0), 0u) << id;
    }
    // Each command has exactly its allow (allowed list) and deny (denied list).
    for (const auto& [id, perm] : it->permissions) {
      EXPECT_EQ(perm.identifier, id);
      EXPECT_EQ(perm.allowed.size() + perm.denied.size(), 1u) << id;
      const std::string& cmd = perm.allowed.empty() ? perm.denied[0] : perm.allowed[0];
      EXPECT_EQ(id, perm.allowed.empty() ? desk::deny_permission_id(cmd) : desk::allow_permission_id(cmd));
    }
    EXPECT_NE(
        std::find(ms[0].default_set->permissions.begin(), ms[0].default_set->permissions.end(), it->name + ":default"),
        ms[0].default_set->permissions.end());
    permissions += it->permissions.size();
    defaults += p.defaults;
  }
  EXPECT_EQ(permissions, 326u);
  EXPECT_EQ(defaults, 92u);
}

TEST(BuiltinManifests, DefaultSetsLeaveWindowChangesOut) {
  auto t =
      AccessTable::resolve(desk::builtin_manifests(), PermissionManifest{"own", "", {}, {}}, {rule({"core:default"})});
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->allowed().size(), 92u);
  for (const char* cmd : {"plugin:window|internal_toggle_maximize", "plugin:webview|internal_toggle_devtools",
                          "plugin:app|version", "plugin:window|title"})
    EXPECT_TRUE(t->allowed().count(cmd)) << cmd;
  for (const char* cmd : {"plugin:window|set_size", "plugin:window|create", "plugin:window|close",
                          "plugin:webview|clear_all_browsing_data", "plugin:app|app_hide"})
    EXPECT_FALSE(t->allowed().count(cmd)) << cmd;
}

}  // namespace
