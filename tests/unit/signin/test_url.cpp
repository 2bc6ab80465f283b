// The hand-off address: component encoding, the next target, the session URL.
#include <gtest/gtest.h>

#include "shared_signin/handoff.h"

using namespace shared_signin;

namespace {

TEST(Url, EncodeComponent) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a b/\xc3\xbc", "a%20b%2F%C3%BC"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/?#&=+%", "%2F%3F%23%26%3D%2B%25"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_component(c.in), c.out) << c.in;
}

TEST(Url, SanitizeNext) {
  struct Case {
    std::string in, out;
  } cases[] = {
      // The documented examples.
      {"https://h/app/x?y=1", "/app/x?y=1"},
      {"https://h?q", "/?q"},
      {"https://h", "/"},
      {"https://h//other/x", "/other/x"},
      {"app/x", "/x"},
      {"", "/"},
      {"example", "/"},
      // More of the steps.
      {"  https://h/a  ", "/a"},
      {"https://h#frag", "/#frag"},
      {"https://h/a://b/c", "/a://b/c"},
      {"a://b://c/d", "/c/d"},
      {"///x", "/x"},
      {"//", "/"},
      {"/", "/"},
      {"?q", "/?q"},
      {"https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10", "/app/sorvel?standalone=1&sv=1.1.0.10"},
      // Backslashes before the query read as slashes, so no "/\host" survives.
      {"https://app.zelto.io/\\evil.example/", "/evil.example/"},
      {"https://app.zelto.io\\\\evil.example/x", "/evil.example/x"},
      {"\\\\evil.example", "/evil.example"},
      {"https://h/a?x=\\y#\\z", "/a?x=\\y#\\z"},
      {"https://h/a#b\\c", "/a#b\\c"},
      // Tabs and line breaks are dropped anywhere, as browsers do.
      {"https://h/\t/evil.example/", "/evil.example/"},
      {"https://h/\n/evil.example", "/evil.example"},
      {"https://h/\r\n\\evil.example", "/evil.example"},
      {"ht\ttps://h/a", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_next(c.in), c.out) << c.in;
  // Whatever comes in, the result is a path on our own origin.
  for (const auto& c : cases) {
    const std::string out = sanitize_next(c.in);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], '/');
    EXPECT_FALSE(out.size() > 1 && (out[1] == '/' || out[1] == '\\')) << c.in;
  }
}

TEST(Url, SessionUrl) {
  EXPECT_EQ(session_url("TICKET-0123456789", sanitize_next("https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10")),
            "https://app.zelto.io/api/sso/session?ticket=TICKET-0123456789&next="
            "%2Fapp%2Fsorvel%3Fstandalone%3D1%26sv%3D1.1.0.10");
  EXPECT_EQ(session_url("a+b/c=", "/"), "https://app.zelto.io/api/sso/session?ticket=a%2Bb%2Fc%3D&next=%2F");
}

}  // namespace
