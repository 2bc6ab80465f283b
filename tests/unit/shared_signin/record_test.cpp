// The shared record: the lenient reader, the rules and the stored form.
#include <gtest/gtest.h>

#include "shared_signin/record.h"

using shared_signin::parse_shared_record;
using shared_signin::SharedRecord;

namespace {

const std::string T16 = "abcdefghij+/=._~";  // 16 bytes, every token symbol
const std::string U = "user-1_A";

std::string obj(const std::string& members) { return "{" + members + "}"; }
std::string s(const std::string& v) { return "\"" + v + "\""; }

struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  int64_t updated_at = 0;
};

TEST(Record, Reader) {
  const std::string base = "\"v\":1,\"user_id\":" + s(U) + ",\"refresh_token\":" + s(T16);
  const ReadCase cases[] = {
      {"canonical", obj(base + ",\"updated_at\":5"), true, 5},
      // The JSON reader stops at a NUL byte as at the end of its input.
      {"NUL and junk after a record", obj(base) + std::string("\0junk", 5), false},
      {"any order", obj("\"updated_at\":7,\"refresh_token\":" + s(T16) + ",\"user_id\":" + s(U) + ",\"v\":1"), true, 7},
      {"white space around", " \t\r\n" + obj(base) + "\n\r\t ", true, 0},
      {"white space inside", "{ \"v\" : 1 , \"user_id\" :" + s(U) + ", \"refresh_token\":" + s(T16) + " }", true, 0},
      {"no updated_at reads 0", obj(base), true, 0},
      {"unknown member, array value", obj(base + ",\"x\":[1,{\"v\":2},[[]]]"), true, 0},
      {"unknown member, object with the names twice", obj("\"x\":{\"v\":2,\"v\":3,\"user_id\":5}," + base), true, 0},
      {"unknown member, null/bool/float", obj(base + ",\"a\":null,\"b\":true,\"c\":1.5e3"), true, 0},
      {"escaped name", obj("\"\\u0076\":1,\"user_id\":" + s(U) + ",\"refresh_token\":" + s(T16)), true, 0},
      {"negative time", obj(base + ",\"updated_at\":-5"), true, -5},
      {"time at int64 max", obj(base + ",\"updated_at\":9223372036854775807"), true, INT64_MAX},
      {"time at int64 min", obj(base + ",\"updated_at\":-9223372036854775808"), true, INT64_MIN},
      {"array of 3", "[1," + s(U) + "," + s(T16) + "]", true, 0},
      {"array of 4", "[1," + s(U) + "," + s(T16) + ",42]", true, 42},
      {"user id of 64", obj("\"v\":1,\"user_id\":" + s(std::string(64, 'u')) + ",\"refresh_token\":" + s(T16)), true},
      {"token of 4096", obj("\"v\":1,\"user_id\":" + s(U) + ",\"refresh_token\":" + s(std::string(4096, 't'))), true},

      {"v twice", obj(base + ",\"v\":1"), false},
      {"user_id twice", obj(base + ",\"user_id\":" + s(U)), false},
      {"refresh_token twice", obj(base + ",\"refresh_token\":" + s(T16)), false},
      {"updated_at twice", obj(base + ",\"updated_at\":1,\"updated_at\":1"), false},
      {"no v", obj("\"user_id\":" + s(U) + ",\"refresh_token\":" + s(T16)), false},
      {"no user_id", obj("\"v\":1,\"refresh_token\":" + s(T16)), false},
      {"no refresh_token", obj("\"v\":1,\"user_id\":" + s(U)), false},
      {"array of 2", "[1," + s(U) + "]", false},
      {"array of 5", "[1," + s(U) + "," + s(T16) + ",1,1]", false},
      {"empty array", "[]", false},
      {"array, wrong order", "[" + s(U) + ",1," + s(T16) + "]", false},
      {"array, nested", "[[1]," + s(U) + "," + s(T16) + "]", false},
      {"v 2", obj("\"v\":2" + base.substr(5)), false},
      {"v 0", obj("\"v\":0" + base.substr(5)), false},
      {"v 256", obj("\"v\":256" + base.substr(5)), false},
      {"v -1", obj("\"v\":-1" + base.substr(5)), false},
      {"v 1.0", obj("\"v\":1.0" + base.substr(5)), false},
      {"v 1e0", obj("\"v\":1e0" + base.substr(5)), false},
      {"v string", obj("\"v\":\"1\"" + base.substr(5)), false},
      {"v true", obj("\"v\":true" + base.substr(5)), false},
      {"v null", obj("\"v\":null" + base.substr(5)), false},
      {"v object", obj("\"v\":{}" + base.substr(5)), false},
      {"time over int64", obj(base + ",\"updated_at\":9223372036854775808"), false},
      {"time under int64", obj(base + ",\"updated_at\":-9223372036854775809"), false},
      {"time with fraction", obj(base + ",\"updated_at\":1.5"), false},
      {"time with exponent", obj(base + ",\"updated_at\":1e3"), false},
      {"time as string", obj(base + ",\"updated_at\":\"5\""), false},
      {"time null", obj(base + ",\"updated_at\":null"), false},
      {"user id number", obj("\"v\":1,\"user_id\":5,\"refresh_token\":" + s(T16)), false},
      {"user id empty", obj("\"v\":1,\"user_id\":\"\",\"refresh_token\":" + s(T16)), false},
      {"user id of 65", obj("\"v\":1,\"user_id\":" + s(std::string(65, 'u')) + ",\"refresh_token\":" + s(T16)), false},
      {"user id with a dot", obj("\"v\":1,\"user_id\":\"a.b\",\"refresh_token\":" + s(T16)), false},
      {"token of 15", obj("\"v\":1,\"user_id\":" + s(U) + ",\"refresh_token\":" + s(T16.substr(1))), false},
      {"token of 4097", obj("\"v\":1,\"user_id\":" + s(U) + ",\"refresh_token\":" + s(std::string(4097, 't'))), false},
      {"token with a blank", obj("\"v\":1,\"user_id\":" + s(U) + ",\"refresh_token\":\"abcdefgh ijklmnop\""), false},
      {"token with non-ASCII", obj("\"v\":1,\"user_id\":" + s(U) + ",\"refresh_token\":\"abcdefghijklmno\\u00e9\""),
       false},
      {"trailing garbage", obj(base) + " x", false},
      {"two values", obj(base) + obj(base), false},
      {"cut short", obj(base).substr(0, 20), false},
      {"null", "null", false},
      {"a string", s("{}"), false},
      {"a number", "1", false},
      {"empty text", "", false},
      {"only blanks", "  \n", false},
      {"comment", "/*x*/" + obj(base), false},
      {"form feed is not JSON white space", "\f" + obj(base), false},
      {"byte-order mark before", "\xEF\xBB\xBF" + obj(base), false},
      {"byte-order mark after white space", " \xEF\xBB\xBF" + obj(base), false},
      {"byte-order mark after", obj(base) + "\xEF\xBB\xBF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_shared_record(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->v(), 1);
    EXPECT_EQ(r->updated_at(), c.updated_at);
  }
}

TEST(Record, FieldsAreTakenFromTheRightPlaces) {
  auto r = parse_shared_record("[1,\"uid\",\"" + T16 + "\",9]");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->user_id(), "uid");
  EXPECT_EQ(r->refresh_token(), T16);
  EXPECT_EQ(r->updated_at(), 9);
}

TEST(Record, StoredForm) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"[1,\"u\",\"" + T16 + "\"]", "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + T16 + "\",\"updated_at\":0}"},
      {"[1,\"u\",\"" + T16 + "\",-42]",
       "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + T16 + "\",\"updated_at\":-42}"},
      {"{\"updated_at\":1700000000000,\"refresh_token\":\"" + T16 + "\",\"user_id\":\"u\",\"v\":1,\"z\":0}",
       "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + T16 + "\",\"updated_at\":1700000000000}"},
  };
  for (const auto& c : cases) {
    auto r = parse_shared_record(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(r->to_json(), c.out);
    // What is written reads back the same.
    auto again = parse_shared_record(r->to_json());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->to_json(), c.out);
  }
}

TEST(Record, Create) {
  struct Case {
    std::string user, token;
    bool ok;
  } cases[] = {
      {U, T16, true},
      {std::string(64, 'a'), std::string(4096, 'b'), true},
      {"", T16, false},
      {std::string(65, 'a'), T16, false},
      {"a b", T16, false},
      {"a.b", T16, false},
      {U, T16.substr(1), false},
      {U, std::string(4097, 'b'), false},
      {U, "abcdefghijklmno!", false},
      {U, std::string("abcdefgh\0ijklmnop", 17), false},
  };
  const int64_t before = shared_signin::now_millis();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.token.substr(0, 20));
    auto r = SharedRecord::create(c.user, c.token);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->v(), 1);
    EXPECT_EQ(r->user_id(), c.user);
    EXPECT_EQ(r->refresh_token(), c.token);
    EXPECT_GE(r->updated_at(), before);
    EXPECT_LE(r->updated_at(), shared_signin::now_millis());
  }
}

TEST(Record, TokenCharset) {
  EXPECT_TRUE(shared_signin::is_token_charset(""));
  EXPECT_TRUE(shared_signin::is_token_charset("azAZ09+-./=_~"));
  for (const char* bad : {" ", "a b", "%", "\"", "\\", ",", ":", "\xc3\xa9", "\n"}) {
    EXPECT_FALSE(shared_signin::is_token_charset(bad)) << bad;
  }
}

}  // namespace
