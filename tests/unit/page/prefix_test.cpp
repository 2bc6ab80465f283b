/*
 * Checks how text becomes a JavaScript string literal, first by exact output for many kinds of
 * character, then by running the literal in JavaScriptCore. For the second check the script prints
 * the code points it got back, and ICU decodes the input bytes to give the list they must equal.
 * The prefix lines, which carry such literals, are compared as text, and an address full of quotes
 * and line ends is also evaluated to show that it stays data.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <unicode/utf8.h>

#include <memory>

#include "page/prefix.h"

namespace {

using zelto::page::js_quote;
using zelto::page::prefix_lines;

std::string q(std::string_view s) { return js_quote(s); }

TEST(JsQuote, EscapesAsTheTableSays) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10",
       R"("https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10")"},
      {" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~", R"(" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {std::string("\0", 1), R"("\0")"},
      {std::string("\0a\0", 3), R"("\0a\0")"},
      // "\0" before a digit would be an octal escape: the long form instead.
      {std::string("\0"
                   "1",
                   2),
       R"("\u{0}1")"},
      {std::string("\0"
                   "9\0"
                   "0",
                   4),
       R"("\u{0}9\u{0}0")"},
      {"\t\n\r", R"("\t\n\r")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\u0080\u0085\u009f", R"("\u{80}\u{85}\u{9f}")"},                                  // Cc
      {"\u00ad\u200b\u200e\u200f\ufeff", R"("\u{ad}\u{200b}\u{200e}\u{200f}\u{feff}")"},  // Cf
      {"\U000E0001", R"("\u{e0001}")"},                                                   // Cf, supplementary
      {"\u00a0\u1680\u2009\u3000", R"("\u{a0}\u{1680}\u{2009}\u{3000}")"},                // Zs
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},                                          // Zl, Zp
      {"\ue000\U000F0000\U0010FFFD", R"("\u{e000}\u{f0000}\u{10fffd}")"},                 // Co
      {"\u0378\uffff\U0010FFFF", R"("\u{378}\u{ffff}\u{10ffff}")"},                       // Cn
      {"e\u0301", R"("e\u{301}")"},                                                       // Mn
      {"\u0488", R"("\u{488}")"},                                                         // Me
      {"\u09be", R"("\u{9be}")"},                                                         // Mc with Grapheme_Extend
      {"\u0903", "\"\u0903\""},                                                           // Mc without it
      {"\u200d\ufe0f", R"("\u{200d}\u{fe0f}")"},
      // Emoji: the pictographs stay, joiners and variation selectors do not.
      {"\U0001F600", "\"\U0001F600\""},
      {"\u2764\ufe0f", "\"\u2764\\u{fe0f}\""},
      {"\U0001F468\u200d\U0001F469\u200d\U0001F467", "\"\U0001F468\\u{200d}\U0001F469\\u{200d}\U0001F467\""},
      // Persian: letters stay; the zero-width non-joiner and vowel marks are escaped.
      {"\u067e\u0644\u0648\u0627\u0631", "\"\u067e\u0644\u0648\u0627\u0631\""},
      {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645", "\"\u0645\u06cc\\u{200c}\u062e\u0648\u0627\u0647\u0645\""},
      {"\u0628\u064e", "\"\u0628\\u{64e}\""},
      {"\u06f1\u06f2\u06f3", "\"\u06f1\u06f2\u06f3\""},  // Persian digits (Nd)
      {"\u00e9\u00df\ufffd", "\"\u00e9\u00df\ufffd\""},
      // Ill-formed UTF-8 reads as U+FFFD, once per maximal subpart.
      {"a\xff"
       "b",
       "\"a\ufffd"
       "b\""},
      {"\xc3", "\"\ufffd\""},
      {"\xe2\x82", "\"\ufffd\""},
      {"\xed\xa0\x80", "\"\ufffd\ufffd\ufffd\""},  // an encoded surrogate
      {"\xc0\xaf", "\"\ufffd\ufffd\""},            // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(q(c.in), c.out) << c.in;
}

// Evaluates `script` in JavaScriptCore; the result as UTF-8, or "EXCEPTION: ...".
std::string evaluate(const std::string& script) {
  // A new context for each call keeps globals of one script, such as `window`, out of the next. It
  // is declared before the value, so the value is released first.
  std::unique_ptr<JSCContext, decltype(&g_object_unref)> ctx(jsc_context_new(), g_object_unref);
  std::unique_ptr<JSCValue, decltype(&g_object_unref)> v(
      jsc_context_evaluate(ctx.get(), script.data(), static_cast<gssize>(script.size())), g_object_unref);
  // A script that throws still yields a value, so the exception is looked for before the result is
  // converted. It belongs to the context and is not released here.
  if (JSCException* e = jsc_context_get_exception(ctx.get()))
    return std::string("EXCEPTION: ") + jsc_exception_get_message(e);
  // The text is allocated by the library; the return copies it into a std::string before g_free
  // runs.
  std::unique_ptr<char, decltype(&g_free)> s(jsc_value_to_string(v.get()), g_free);
  return s.get();
}

// The code points of a UTF-8 text (ill-formed parts as U+FFFD), as the script
// below prints them.
std::string code_points(std::string_view s) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  // U8_NEXT moves `i` on by at least one byte, so the loop ends. It gives a negative `c` once per
  // ill-formed part: "a\xff\xc3" becomes "97 65533 65533", decimal like the numbers the script
  // joins.
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (!out.empty()) out += ' ';
    out += std::to_string(c < 0 ? 0xfffd : c);
  }
  return out;
}

// Strict code rejects an octal escape such as "\01" and sloppy code reads it as one character, so
// both modes must agree on the long form. In the input with length 6 the last byte is the
// literal's own terminator, so it reads back as "0 49 0 120 0 0".
TEST(JsQuote, ParsesBackToTheSameTextInStrictAndSloppyCode) {
  const std::string inputs[] = {
      "plain",
      "q\"uote\\back'apos",
      std::string("\0"
                  "1\0"
                  "x\0",
                  6),
      "\t\n\r\v\f\b\x1b",
      "\u2028\u2029 \u00a0\u3000",
      "e\u0301\u0488\u09be\ufe0f\u200d\u200c\u200f\ufeff",
      "\ue000\U0010FFFF\u0378",
      "\U0001F468\u200d\U0001F469 \u067e\u0644\u0648\u0627\u0631 \u0628\u064e",
      "https://app.zelto.io/a?b=\"c\"&d=\\#</script>",
      "a\xff\xc3",
  };
  for (const auto& in : inputs)
    for (const char* mode : {"'use strict';", ""}) {
      // The directive takes effect only as the first statement. Array.from walks the string by
      // code point, so a supplementary character gives one number, not two surrogates.
      std::string script = std::string(mode) + "Array.from(" + q(in) + ", c => c.codePointAt(0)).join(' ')";
      EXPECT_EQ(evaluate(script), code_points(in)) << mode << " " << q(in);
    }
}

// An empty language still writes its line; only nullopt leaves it out.
TEST(PrefixLines, MainWindowHasTwoLinesFurtherWindowsOne) {
  EXPECT_EQ(prefix_lines("https://app.zelto.io/app/sorvel", "fa"),
            "window.__ZL_PANEL_URL=\"https://app.zelto.io/app/sorvel\";\n"
            "window.__ZL_BOOT_LANG=\"fa\";\n");
  EXPECT_EQ(prefix_lines("https://app.zelto.io/app/sorvel", ""),
            "window.__ZL_PANEL_URL=\"https://app.zelto.io/app/sorvel\";\n"
            "window.__ZL_BOOT_LANG=\"\";\n");
  EXPECT_EQ(prefix_lines("https://app.zelto.io/x", std::nullopt),
            "window.__ZL_PANEL_URL=\"https://app.zelto.io/x\";\n");
}

TEST(PrefixLines, HostileAddressStaysOneAssignment) {
  std::string address = "https://app.zelto.io/a\"b\\c\nd\u2028e";
  std::string lines = prefix_lines(address, "en");
  EXPECT_EQ(lines,
            "window.__ZL_PANEL_URL=\"https://app.zelto.io/a\\\"b\\\\c\\nd\\u{2028}e\";\n"
            "window.__ZL_BOOT_LANG=\"en\";\n");
  // The line feed inside the address is written as backslash and n, so the two raw ones are the
  // line ends.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  // A bare context has no `window`, so the script makes one. Its key list shows that the address
  // set nothing beyond the two properties.
  std::string got = evaluate("var window = {}; " + lines +
                             "JSON.stringify([window.__ZL_PANEL_URL, window.__ZL_BOOT_LANG, Object.keys(window)])");
  EXPECT_EQ(got, R"(["https://app.zelto.io/a\"b\\c\nd)"
                 "\u2028"
                 R"(e","en",["__ZL_PANEL_URL","__ZL_BOOT_LANG"]])");
}

}  // namespace
