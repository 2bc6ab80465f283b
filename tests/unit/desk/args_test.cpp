/*
 * Checks how desk::Args turns the JSON arguments of a command into typed values or refusals.
 * Except for the raw body case, the tests that use Args parse a literal with js, wrap it under a
 * command name and call a reader with a key. A reader returns a result holding either a value or
 * an error text. The tests share no state, so their order does not matter.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "desk/args.h"

using desk::Args;
using nlohmann::json;

namespace {

// A malformed literal makes json::parse throw, so a typing slip in a case fails that test instead
// of passing for an absent body.
std::optional<json> js(const char* text) { return json::parse(text); }

}  // namespace

TEST(Args, TextKinds) {
  struct Case {
    const char* args;
    bool ok;
    const char* value_or_error;
  } cases[] = {
      {R"({"text":"hi"})", true, "hi"},
      {R"({"text":""})", true, ""},
      {R"({})", false, "invalid argument text for command tts_speak: a string is required"},
      {R"({"text":null})", false, "invalid argument text for command tts_speak: a string is required"},
      {R"({"text":5})", false, "invalid argument text for command tts_speak: expected a string"},
      {R"({"text":["a"]})", false, "invalid argument text for command tts_speak: expected a string"},
      {R"({"Text":"hi"})", false, "invalid argument text for command tts_speak: a string is required"},
  };
  // Null and a missing key give the same refusal, while a value of another type gives a different
  // one. Keys match by case, so "Text" counts as missing.
  for (const auto& c : cases) {
    auto a = js(c.args);
    auto r = Args("tts_speak", a).text("text");
    ASSERT_EQ(r.ok(), c.ok) << c.args;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.value_or_error) << c.args;
  }
}

TEST(Args, OptionalText) {
  auto a = js(R"({"lang":"fa","label":null,"title":3})");
  Args args("zelto_open_window", a);
  // The star unwraps only the result; the optional inside it stays, so "no value" and "wrong type"
  // remain distinct outcomes.
  EXPECT_EQ(*args.opt_text("lang"), std::optional<std::string>("fa"));
  EXPECT_EQ(*args.opt_text("label"), std::nullopt);
  EXPECT_EQ(*args.opt_text("missing"), std::nullopt);
  EXPECT_EQ(args.opt_text("title").error(), "invalid argument title for command zelto_open_window: expected a string");
}

TEST(Args, Numbers) {
  auto a = js(R"({"w":800.5,"h":-3,"s":"800","n":null,"e":1e3})");
  Args args("zelto_window_ctl", a);
  // The first star unwraps the result and the second the optional. Integers such as -3 and floats
  // such as 800.5 both come back as floating point.
  EXPECT_EQ(**args.number("w"), 800.5);
  EXPECT_EQ(**args.number("h"), -3.0);
  EXPECT_EQ(**args.number("e"), 1000.0);
  EXPECT_EQ(*args.number("n"), std::nullopt);
  EXPECT_EQ(args.number("s").error(), "invalid argument s for command zelto_window_ctl: expected a number");
}

TEST(Args, Counts) {
  struct Case {
    const char* args;
    bool ok;
    std::optional<uint64_t> value;
  } cases[] = {
      {R"({"total":0})", true, 0},
      {R"({"total":12345})", true, 12345},
      {R"({"total":18446744073709551615})", true, 18446744073709551615ull},
      {R"({"total":null})", true, std::nullopt},
      {R"({})", true, std::nullopt},
      {R"({"total":-1})", false, {}},
      {R"({"total":1.5})", false, {}},
      {R"({"total":1e3})", false, {}},
      {R"({"total":1.0})", false, {}},
      {R"({"total":"5"})", false, {}},
      {R"({"total":18446744073709551616})", false, {}},  // beyond 2^64-1 reads as a float
  };
  // The JSON reader stores 1e3 and 1.0 as floats, so count refuses them although they are whole.
  // Null or a missing key is a success without a value.
  for (const auto& c : cases) {
    auto a = js(c.args);
    auto r = Args("zelto_update_begin", a).count("total");
    ASSERT_EQ(r.ok(), c.ok) << c.args;
    if (c.ok) {
      EXPECT_EQ(*r, c.value) << c.args;
    } else {
      EXPECT_EQ(r.error(),
                "invalid argument total for command zelto_update_begin: expected an integer from 0 to "
                "18446744073709551615");
    }
  }
}

TEST(Args, Rate) {
  struct Case {
    const char* args;
    bool ok;
    float value;
  } cases[] = {
      {R"({})", true, 1.0f},
      {R"({"rate":null})", true, 1.0f},
      {R"({"rate":0.425})", true, 0.425f},
      {R"({"rate":-5})", true, -5.0f},
      {R"({"rate":1e300})", true, std::numeric_limits<float>::infinity()},
      {R"({"rate":-1e300})", true, -std::numeric_limits<float>::infinity()},
      {R"({"rate":"1.5"})", false, 0},
      {R"({"rate":true})", false, 0},
  };
  // Only null or a missing key yields the default of 1. Numbers are not clamped: -5 passes
  // through, and 1e300 becomes infinity.
  for (const auto& c : cases) {
    auto a = js(c.args);
    auto r = Args("tts_speak", a).rate("rate");
    ASSERT_EQ(r.ok(), c.ok) << c.args;
    if (c.ok) {
      EXPECT_EQ(*r, c.value) << c.args;
    }
  }
}

TEST(Args, SingleRoundingAtTheTopOfTheRange) {
  const double fmax = std::numeric_limits<float>::max();
  EXPECT_EQ(desk::to_single(fmax), std::numeric_limits<float>::max());
  // This is the last double below the midpoint between the largest float and 2^128, so it still
  // rounds down.
  EXPECT_EQ(desk::to_single(0x1.fffffefffffffp127), std::numeric_limits<float>::max());
  EXPECT_TRUE(std::isinf(desk::to_single(0x1.ffffffp127)));  // the midpoint ties to even: infinity
  EXPECT_EQ(desk::to_single(0.1), 0.1f);
}

TEST(Args, RawBodyIsRefusedAtTheFirstArgumentRead) {
  // An empty optional stands for a body that was not JSON. Even rate, which has a default for a
  // missing key, refuses it.
  std::optional<json> raw;
  Args args("zelto_update_chunk", raw);
  EXPECT_EQ(args.text("data").error(), "command zelto_update_chunk expects JSON arguments");
  EXPECT_EQ(args.rate("rate").error(), "command zelto_update_chunk expects JSON arguments");
}
