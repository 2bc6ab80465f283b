// The framework command table's name lookup and the event plugin's name rule.
#include <gtest/gtest.h>

#include "message_check.h"
#include "plugins.h"

namespace {

TEST(FrameworkCommands, LookupByFullName) {
  desk::FrameworkCommands t = desk::default_framework_commands();
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"plugin:app|version", true},    {"plugin:app|name", true},      {"plugin:app|identifier", true},
      {"plugin:event|emit", true},     {"plugin:event|emit_to", true}, {"plugin:event|listen", true},
      {"plugin:event|unlisten", true}, {"plugin:app|app_hide", false}, {"plugin:window|set_size", false},
      {"plugin:app|Version", false},   {"plugin:app|version ", false}, {"plugin:app", false},
      {"plugin:appversion", false},    {"app|version", false},         {"Plugin:app|version", false},
      {"plugin:app|version|x", false}, {"plugin:|version", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(t.find(c.name) != nullptr, c.found) << c.name;
}

TEST(EventNames, AllowedCharactersOnly) {
  for (const char* ok : {"zelto://update-progress", "a", "A_b-c/d:e9"})
    EXPECT_TRUE(desk::is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "a b", "a.b", "a\"b", "a'b", "é", "a\\b", "a)b"})
    EXPECT_FALSE(desk::is_valid_event_name(bad)) << bad;
}

TEST(MessageNesting, DeepTextIsRefusedBeforeParsing) {
  auto nest = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {nest(256), true},
      {nest(257), false},
      {"{\"a\":" + nest(255) + "}", true},
      {"{\"a\":" + nest(256) + "}", false},
      {"\"" + std::string(10000, '[') + "\"", true},  // inside a string
      {"[\"\\\"[[[[\"]", true},                       // escaped quote keeps the string open
      {std::string(100000, ']') + nest(3), true},     // stray closers do not go negative
      {nest(1000000), false},
  };
  for (const auto& c : cases) EXPECT_EQ(desk::nesting_within(c.text, 256), c.within) << c.text.substr(0, 40);
  // An escaped quote does not end the string; an escaped backslash does not
  // escape the quote after it.
  EXPECT_TRUE(desk::nesting_within("[\"\\\"[\"]", 1));
  EXPECT_FALSE(desk::nesting_within("[\"\\\\\"[]", 1));
}

TEST(ArgumentError, Wording) {
  EXPECT_EQ(desk::argument_error("plugin:event|emit", "event", "required"),
            "invalid argument event for command plugin:event|emit: required");
}

}  // namespace
