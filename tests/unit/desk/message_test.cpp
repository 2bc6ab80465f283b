// The bridge's reading of a message text: the same value as the plain JSON
// reader wherever that reader succeeds, long plain strings included, and a
// refusal that builds nothing for deep or malformed texts.
#include <gtest/gtest.h>

#include <string>

#include "message_check.h"

namespace {

using nlohmann::json;

std::string longs(char c, size_t n = 5000) { return std::string(n, c); }

TEST(MessageRead, SameValueAsThePlainReader) {
  const std::string b64 = longs('A', 3000) + "+/9z==";
  const std::string texts[] = {
      R"({"k":"key","c":"zelto_update_chunk","a":{"data":")" + b64 + R"("}})",
      // Long strings as keys, in arrays, next to short ones, back to back.
      "{\"" + longs('k') + "\":[\"" + longs('a') + "\",\"s\",\"" + longs('b') + "\"],\"z\":1}",
      "[\"" + longs('a') + "\",\"" + longs('b') + "\"]",
      "\"" + longs('x') + "\"",
      // Long strings that need the JSON reader: escapes, non-ASCII, DEL.
      "{\"a\":\"" + longs('a') + "\\n\\\"\\u00e9\\ud83d\\ude00" + longs('b') + "\"}",
      "{\"a\":\"" + longs('a') + "\xc3\xa9" + longs('b') + "\"}",
      "{\"a\":\"" + longs('a') + "\x7f" + "\"}",
      // The last of equal keys wins, long or short.
      "{\"d\":\"" + longs('a') + "\",\"d\":\"short\"}",
      "{\"d\":\"short\",\"d\":\"" + longs('a') + "\"}",
      // Numbers keep their kind next to long strings.
      "{\"s\":\"" + longs('a') + "\",\"n\":[18446744073709551615,-1,1.5,1e3,0]}",
      "  {\"s\" : \"" + longs('a') + "\" }  ",
      R"({"k":"key","c":"plugin:app|version","a":{}})",
  };
  for (const auto& t : texts) {
    json got;
    ASSERT_EQ(desk::read_message(t, desk::max_message_nesting, got), desk::MessageRead::ok) << t.substr(0, 60);
    const json want = json::parse(t);
    EXPECT_EQ(got, want) << t.substr(0, 60);
    EXPECT_EQ(got.dump(), want.dump()) << t.substr(0, 60);  // number kinds too
  }
}

TEST(MessageRead, Refusals) {
  const std::string deep = std::string(257, '[') + std::string(257, ']');
  struct Case {
    std::string text;
    desk::MessageRead want;
  } cases[] = {
      {deep, desk::MessageRead::too_deep},
      {"{\"a\":\"" + longs('a') + "\"," + deep + "}", desk::MessageRead::too_deep},
      {std::string(1000000, '['), desk::MessageRead::too_deep},
      // A lone surrogate half, as a page's JSON text writes one.
      {R"({"k":"key","c":"x","a":{"s":"\ud800"}})", desk::MessageRead::malformed},
      {"{\"a\":\"" + longs('a') + "\",\"b\":\"\\udc00\"}", desk::MessageRead::malformed},
      {"{\"a\":\"" + longs('a') + "\"", desk::MessageRead::malformed},                    // unclosed object
      {"{\"a\":\"" + longs('a'), desk::MessageRead::malformed},                           // unclosed string
      {"{\"a\":\"" + longs('a') + "\"} x", desk::MessageRead::malformed},                 // text after the value
      {"{\"a\":\"" + longs('a') + "\\q\"}", desk::MessageRead::malformed},                // bad escape
      {"{\"a\":\"" + longs('a') + "\t\"}", desk::MessageRead::malformed},                 // raw control byte
      {"{\"a\":\"" + longs('a') + "\xff\"}", desk::MessageRead::malformed},               // not UTF-8
      {"{\"" + longs('a') + "\"}", desk::MessageRead::malformed},                         // key without value
      {"[\"" + longs('a') + "\" \"" + longs('b') + "\"]", desk::MessageRead::malformed},  // no comma
      {"", desk::MessageRead::malformed},
  };
  for (const auto& c : cases) {
    json got = "untouched";
    EXPECT_EQ(desk::read_message(c.text, desk::max_message_nesting, got), c.want) << c.text.substr(0, 60);
    EXPECT_EQ(got, "untouched") << c.text.substr(0, 60);
  }
}

TEST(MessageRead, AdmitIsAskedAfterTheDepthAndBeforeTheParse) {
  int asked = 0;
  auto no = [](std::string_view, const void* n) {
    ++*static_cast<int*>(const_cast<void*>(n));
    return false;
  };
  json got;
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_EQ(desk::read_message(deep, 256, got, no, &asked), desk::MessageRead::too_deep);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(desk::read_message("not json", 256, got, no, &asked), desk::MessageRead::refused);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(got.is_null());
}

}  // namespace
