// Hand cases beyond the WPT tables, grouped by feature: input that is not
// UTF-8, hosts that must fail, number limits, big inputs, the record views
// and strict domain to ASCII.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

// The input is a C string and ends at its first NUL, so the tables write a NUL as %00.
struct HrefCase {
  const char* input;
  const char* href;  // nullptr = failure
};

// Parses each input without a base and compares the whole serialized URL, so one string checks
// every component at once.
void check_hrefs(const std::vector<HrefCase>& cases) {
  for (const auto& c : cases) {
    auto u = url::parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(u) << c.input << " parsed as " << (u ? u->href() : "");
    } else {
      // A fatal failure returns from this helper only: the remaining rows are skipped, but the
      // calling test goes on. It also guards the dereference below.
      ASSERT_TRUE(u) << c.input;
      EXPECT_EQ(u->href(), c.href) << c.input;
    }
  }
}

TEST(ParserBytes, InvalidUtf8IsReadAsReplacementCharacter) {
  // Each ill-formed sequence becomes U+FFFD, written %EF%BF%BD. A truncated sequence such as E2 82
  // counts as one, while the encoded surrogate ED A0 80 gives three, one for each byte.
  check_hrefs({
      {"https://a.example/\xFF", "https://a.example/%EF%BF%BD"},
      {"https://a.example/?\xC3", "https://a.example/?%EF%BF%BD"},
      {"https://a.example/#\xED\xA0\x80", "https://a.example/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"sc:\xE2\x82", "sc:%EF%BF%BD"},
      // In a host it is a disallowed code point: failure, never a raw byte.
      {"https://a\xFF.example/", nullptr},
      {"https://a%FF.example/", nullptr},
      {"https://\xC3\xBC%C3.example/", nullptr},
  });
}

TEST(ParserHost, ForbiddenCodePointsFail) {
  // The check comes after percent-decoding: "a%25b" decodes to "a%b" and fails on the "%". The
  // BÜCHER literal is split because the C after \x9C would be read as another hex digit.
  check_hrefs({
      // A NUL must not cut the domain short on its way to the IDNA library.
      {"https://\xC3\xBC%00.example/", nullptr},
      {"https://%00\xC3\xBC.example/", nullptr},
      {"https://a%00b/", nullptr},
      {"https://a%25b/", nullptr},
      {"https://\xC3\xBC%2F.example/", nullptr},
      {"https://a b/", nullptr},
      {"https://a<b/", nullptr},
      {"sc://a<b/", nullptr},
      // Percent-encoded ASCII in a domain is decoded and lower-cased.
      {"https://%41pp.Zelto.io/", "https://app.zelto.io/"},
      {"https://B\xC3\x9C"
       "CHER.de/",
       "https://xn--bcher-kva.de/"},
  });
}

TEST(ParserHost, NumberLimits) {
  // An IPv4 number must fit 32 bits, whether decimal, hex or octal, and the last part fills the
  // bytes left over: in 1.2.65535 it covers two, giving 255.255. In IPv6 the longest run of zeros
  // is shortened, so 1:0:0:2:0:0:0:3 keeps its first pair. Leading zeros in a port do not count,
  // and 80 is then dropped as the default for http.
  check_hrefs({
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://4294967296/", nullptr},
      {"http://0xffffffff/", "http://255.255.255.255/"},
      {"http://0x100000000/", nullptr},
      {"http://037777777777/", "http://255.255.255.255/"},
      {"http://040000000000/", nullptr},
      {"http://99999999999999999999999999999999/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://1.2.65536/", nullptr},
      {"http://1.2.65535/", "http://1.2.255.255/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::1.2.3.4]/", "http://[::102:304]/"},
      {"http://[::1.2.3.4.5]/", nullptr},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
      {"http://[12345::]/", nullptr},
      {"http://a:65535/", "http://a:65535/"},
      {"http://a:65536/", nullptr},
      {"http://a:0000000000000000000000080/", "http://a/"},
      {"http://a:99999999999999999999999999/", nullptr},
  });
}

TEST(ParserSize, LongInputsParseWithoutRecursion) {
  std::string path(1 << 20, 'a');
  auto u = url::parse("https://a.example/" + path);
  ASSERT_TRUE(u);
  // One more than the input for the leading slash.
  EXPECT_EQ(u->pathname().size(), path.size() + 1);
  std::string dots;
  // There are far more ".." segments than folders, so the path must stop at the root instead of
  // failing.
  for (int i = 0; i < 100000; ++i) dots += "../";
  auto v = url::parse("https://a.example/x/" + dots + "y");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pathname(), "/y");
  std::string label(100000, 'b');
  auto w = url::parse("https://" + label + ".example/");
  ASSERT_TRUE(w);
  // The 8 is ".example". The label is far above the DNS limit of 63, which URL parsing does not
  // enforce.
  EXPECT_EQ(w->hostname().size(), label.size() + 8);
}

TEST(ParserRecord, ViewsAndFlags) {
  auto u = url::parse("https://u:p@App.Zelto.io:8443/a/b?q#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_TRUE(u->is_special());
  EXPECT_TRUE(u->has_host());
  EXPECT_EQ(u->host_view(), "app.zelto.io");
  EXPECT_EQ(u->port_number(), 8443);
  EXPECT_EQ(u->path_view(), "/a/b");
  EXPECT_FALSE(u->has_opaque_path());
  EXPECT_EQ(u->query(), "q");
  EXPECT_EQ(u->fragment(), "f");
  EXPECT_EQ(u->origin(), "https://app.zelto.io:8443");

  auto d = url::parse("https://a.example:443/");
  ASSERT_TRUE(d);
  // 443 is the default for https, so the parser drops it and the record has no port, even though
  // the input names one.
  EXPECT_FALSE(d->port_number());
  EXPECT_EQ(d->port(), "");

  auto o = url::parse("mailto:x@y");
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->has_opaque_path());
  EXPECT_FALSE(o->has_host());
  EXPECT_FALSE(o->is_special());
  EXPECT_EQ(o->origin(), "null");
  // A blob URL takes its origin from the URL inside its path, but an inner ftp URL still gives
  // "null".
  EXPECT_EQ(url::parse("blob:https://a.example:8080/uuid")->origin(), "https://a.example:8080");
  EXPECT_EQ(url::parse("blob:ftp://a.example/uuid")->origin(), "null");
  EXPECT_EQ(url::parse("file:///etc/hosts")->origin(), "null");
}

TEST(ParserBase, TextBase) {
  EXPECT_EQ(url::parse("../c?x", std::string_view("https://a.example/a/b/"))->href(), "https://a.example/a/c?x");
  EXPECT_FALSE(url::parse("/x", std::string_view("not a base")));
  // A base with an opaque path has no folders to resolve against, so only a fragment can be added
  // to it, as the next line shows.
  EXPECT_FALSE(url::parse("x", std::string_view("mailto:opaque")));
  EXPECT_EQ(url::parse("#f", std::string_view("mailto:opaque"))->href(), "mailto:opaque#f");
}

struct DomainCase {
  const char* input;
  bool strict;
  const char* output;  // nullptr = failure
};

TEST(DomainToAscii, LenientAndStrict) {
  const DomainCase cases[] = {
      {"Example.COM", false, "example.com"},
      {"example.com", true, "example.com"},
      {"ex_ample.com", false, "ex_ample.com"},
      {"ex_ample.com", true, nullptr},  // UseSTD3ASCIIRules
      {"a..b", false, "a..b"},
      {"a..b", true, nullptr},  // VerifyDnsLength: empty label
      {"example.com.", true, "example.com."},
      {"faß.de", true, "xn--fa-hia.de"},
      {"", false, nullptr},
      {"a%b", false, nullptr},
      {"\xE2\x98\x83.net", false, "xn--n3h.net"},
      {"\xFF.net", false, nullptr},
  };
  // The lenient rows let through what strict mode refuses, such as "_" and an empty label inside
  // the name, yet an entirely empty domain fails in both tables of rules that URL hosts follow.
  for (const auto& c : cases) {
    auto r = url::domain_to_ascii(c.input, c.strict);
    if (!c.output) EXPECT_FALSE(r) << c.input;
    else EXPECT_EQ(r.value_or("<failure>"), c.output) << c.input << (c.strict ? " strict" : "");
  }
  // One character over the DNS label limit of 63. Leaving out the flag means lenient, so only the
  // strict call fails.
  std::string long_label(64, 'a');
  EXPECT_TRUE(url::domain_to_ascii(long_label + ".com"));
  EXPECT_FALSE(url::domain_to_ascii(long_label + ".com", true));
}

}  // namespace
