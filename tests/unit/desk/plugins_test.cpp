// The framework command table's name lookup and the event plugin's name rule.
#include <gtest/gtest.h>

#include "plugins.h"

namespace {

TEST(FrameworkCommands, LookupByFullName) {
  desk::FrameworkCommands t = desk::default_framework_commands();
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"plugin:app|version", true},     {"plugin:app|name", true},       {"plugin:app|identifier", true},
      {"plugin:event|emit", true},      {"plugin:event|emit_to", true},  {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},  {"plugin:app|app_hide", false},  {"plugin:window|set_size", false},
      {"plugin:app|Version", false},    {"plugin:app|version ", false},  {"plugin:app", false},
      {"plugin:appversion", false},     {"app|version", false},          {"Plugin:app|version", false},
      {"plugin:app|version|x", false},  {"plugin:|version", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(t.find(c.name) != nullptr, c.found) << c.name;
}

TEST(EventNames, AllowedCharactersOnly) {
  for (const char* ok : {"zelto://update-progress", "a", "A_b-c/d:e9"}) EXPECT_TRUE(desk::is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "a.b", "a\"b", "a'b", "é", "a\\b", "a)b"})
    EXPECT_FALSE(desk::is_valid_event_name(bad)) << bad;
}

TEST(ArgumentError, Wording) {
  EXPECT_EQ(desk::argument_error("plugin:event|emit", "event", "required"),
            "invalid argument event for command plugin:event|emit: required");
}

}  // namespace
