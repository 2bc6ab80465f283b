// The hand-off address: component encoding, the next target, the session URL.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "shared_signin/handoff.h"
#include "url/url.h"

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
      // The "://" step can cut away the "?" or "#" that ended the path, so
      // backslashes are read after it.
      {"https:app.zelto.io/?:///\\evil.example/", "/evil.example/"},
      {"https:/app.zelto.io/app/sorvel#:///\\evil.example/x", "/evil.example/x"},
      {"x?://\\y\\z?\\q#\\r", "/y/z?\\q#\\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_next(c.in), c.out) << c.in;
}

// Whatever comes in, the result resolved against the app's own address stays
// on its host: every sequence of up to five of the pieces that steer the
// steps, and random longer ones.
TEST(Url, SanitizeNextNeverLeavesTheHost) {
  const url::Url base = *url::parse("https://app.zelto.io/app/sorvel");
  const std::vector<std::string> pieces = {
      "/", "\\", "?", "#", "://", ":", "https:", "e.x", "@", " ", "\t", "%5C", "\n", "\x01"};
  size_t checked = 0;
  auto check = [&](const std::string& in) {
    const std::string out = sanitize_next(in);
    auto u = url::parse(out, &base);
    ASSERT_TRUE(u) << testing::PrintToString(in) << " -> " << out;
    ASSERT_EQ(u->origin(), "https://app.zelto.io") << testing::PrintToString(in) << " -> " << out;
    ++checked;
  };
  std::string in;
  std::function<void(size_t)> all = [&](size_t left) {
    check(in);
    if (left == 0 || testing::Test::HasFatalFailure()) return;
    for (const auto& p : pieces) {
      const size_t n = in.size();
      in += p;
      all(left - 1);
      in.resize(n);
    }
  };
  all(5);
  std::mt19937 rng(16);
  for (int i = 0; i < 50000 && !testing::Test::HasFatalFailure(); ++i) {
    std::string s;
    for (size_t n = 6 + rng() % 8; n > 0; --n) s += pieces[rng() % pieces.size()];
    check(s);
  }
  EXPECT_GT(checked, 500000u);
}

TEST(Url, SessionUrl) {
  EXPECT_EQ(session_url("https://app.zelto.io", "TICKET-0123456789",
                        sanitize_next("https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10")),
            "https://app.zelto.io/api/sso/session?ticket=TICKET-0123456789&next="
            "%2Fapp%2Fsorvel%3Fstandalone%3D1%26sv%3D1.1.0.10");
  EXPECT_EQ(session_url("https://app.zelto.io", "a+b/c=", "/"),
            "https://app.zelto.io/api/sso/session?ticket=a%2Bb%2Fc%3D&next=%2F");
  // The origin is the caller's: another application's service.
  EXPECT_EQ(session_url("https://other.test", "t", "/x"), "https://other.test/api/sso/session?ticket=t&next=%2Fx");
}

}  // namespace
