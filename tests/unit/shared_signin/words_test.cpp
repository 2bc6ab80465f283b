// The switch, the outcome words and the log line.
#include <gtest/gtest.h>

#include "shared_signin/signin.h"
#include "test_support/child.h"
#include "test_support/env.h"

using namespace shared_signin;

namespace {

// White space is trimmed from both ends, and only an exact "0" then switches sign-in off, so "00"
// and "0 0" leave it on. The no-break space stands in a literal of its own because a hex escape
// takes in every hex digit after it, and the "0" would become part of it.
TEST(Words, SwitchIsOffOnlyForATrimmedZero) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  } cases[] = {
      {std::nullopt, true},
      {"", true},
      {"1", true},
      {"00", true},
      {"false", true},
      {"off", true},
      {"0 0", true},
      {"\xff", true},
      {"0\xff", true},
      {"0", false},
      {" 0 ", false},
      {"0\n", false},
      {"\t0\r\n", false},
      {"\xc2\xa0"
       "0",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    test_support::EnvGuard env;
    // Unset and empty are separate cases, though both leave the switch on.
    if (c.value) {
      env.set("ZELTO_SHARED_SIGNIN", *c.value);
    } else {
      env.unset("ZELTO_SHARED_SIGNIN");
    }
    EXPECT_EQ(shared_signin_enabled(), c.on);
  }
}

TEST(Words, OutcomeWords) {
  EXPECT_EQ(SigninError::busy().word(), "busy");
  EXPECT_EQ(SigninError::refused().word(), "refused");
  EXPECT_EQ(SigninError::no_vault().word(), "no-vault");
  EXPECT_EQ(SigninError::text("bad-token").word(), "bad-token");

  // Only NetError::refused maps to a kind of its own. The other two become Kind::text and are told
  // apart by their word alone.
  struct NetCase {
    NetError e;
    const char* word;
    SigninError::Kind kind;
  } nets[] = {{NetError::refused, "refused", SigninError::Kind::refused},
              {NetError::unavailable, "unavailable", SigninError::Kind::text},
              {NetError::bad_reply, "bad-reply", SigninError::Kind::text}};
  for (const auto& c : nets) {
    EXPECT_EQ(SigninError::from(c.e).word(), c.word);
    EXPECT_EQ(SigninError::from(c.e).kind(), c.kind);
    EXPECT_STREQ(word(c.e), c.word);
  }
  // The numeric values are fixed as well as the words, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(NetError::refused), 0);
  EXPECT_EQ(static_cast<int>(NetError::bad_reply), 2);

  const char* handoff[] = {"no-record", "refused", "offline", "busy", "no-vault"};
  // The index is cast straight to the enum, so the array must list the words in the order of the
  // enumerators, from 0 to 4.
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(word(static_cast<HandoffFailure>(i)), handoff[i]);
}

TEST(Words, LogLineIsOnePrefixedLine) {
  // The capture has to exist before the first log_line call. The text is compared whole, so a
  // missing line break or any other output on stderr during the test would fail it.
  test_support::StderrCapture cap;
  log_line("start: shared session \xe2\x86\x92 ticket hand-off");
  log_line("forget: no record");
  EXPECT_EQ(cap.text(),
            "[zelto-signin] start: shared session \xe2\x86\x92 ticket hand-off\n"
            "[zelto-signin] forget: no record\n");
}

TEST(Words, ContextTakesTheApplicationsSettings) {
  SigninSettings s;
  s.api_base = "https://other.test";
  s.vault_service = "org.example.sibling.signin";
  s.application = "org.example.sibling";
  s.product = "Sibling 2.0";
  s.http.proxy = "127.0.0.1:9";
  // Set only to show that it is ignored: the context below carries the library's own user agent,
  // while the proxy from the same options is kept.
  s.http.user_agent = "not this one";
  auto ctx = make_context(s, "/some/dir");
  EXPECT_EQ(ctx.api_base, "https://other.test");
  EXPECT_EQ(ctx.vault_service, "org.example.sibling.signin");
  EXPECT_EQ(ctx.vault_account, "shared");
  EXPECT_EQ(ctx.application, "org.example.sibling");
  EXPECT_EQ(ctx.product, "Sibling 2.0");
  EXPECT_EQ(ctx.http.options().proxy, "127.0.0.1:9");
  EXPECT_EQ(ctx.dir, "/some/dir");
  // The test never sets the lock wait or the two timeouts, so these are the values a caller gets
  // without asking: 3 seconds to wait, 4 to connect and 8 in total.
  EXPECT_EQ(ctx.lock_wait, std::chrono::seconds(3));
  EXPECT_EQ(ctx.http.options().user_agent, "ZeltoDesktop-Signin/0.1.0");
  EXPECT_EQ(ctx.http.options().connect_timeout_ms, 4000);
  EXPECT_EQ(ctx.http.options().total_timeout_ms, 8000);
}

// Only the ends are trimmed, by whole code points. A loose decoder would read the overlong C0 A0
// as U+0020 and cut it away; the last case rules that out.
TEST(Words, TrimUnicode) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},                      // U+00A0, U+3000
      {"\xe2\x80\xa8x\xe2\x80\x89", "x"},                  // U+2028, U+2009
      {"\xc2\x85x", "x"},                                  // U+0085
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},                  // U+200B is not white space
      {"\xff x \xff", "\xff x \xff"},                      // invalid bytes stay
      {"x\xa0", "x\xa0"},                                  // a lone continuation byte is not a blank
      {"\xc0\xa0x\xe0\x80\xa0", "\xc0\xa0x\xe0\x80\xa0"},  // overlong spaces are invalid bytes
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out);
  EXPECT_TRUE(is_blank("   "));
  EXPECT_TRUE(is_blank("\xe3\x80\x80"));
  EXPECT_FALSE(is_blank(" x "));
}

}  // namespace
