// The HTTPS client against the test platform over its loopback proxy.
#include <gtest/gtest.h>

#include <chrono>

#include "http/http.h"
#include "test_support/files.h"
#include "test_support/platform.h"

using namespace std::chrono;
using test_support::header;

namespace {

class HttpTest : public test_support::PlatformSuite {
 protected:
  static http::Options options(long total_ms = 8000) {
    http::Options o;
    o.user_agent = "test-agent/1";
    o.connect_timeout_ms = 4000;
    o.total_timeout_ms = total_ms;
    o.proxy = s_platform->proxy();
    o.extra_ca_pem = test_support::read_file(s_platform->ca_file());
    return o;
  }
  static http::Client client(http::Options o) {
    auto c = http::Client::create(std::move(o));
    EXPECT_TRUE(c.ok());
    return std::move(*c);
  }
  static void route(const std::string& path, nlohmann::json r) {
    r["host"] = "app.zelto.io";
    r["path"] = path;
    s_platform->route(r);
  }
};

TEST_F(HttpTest, SendsExactlyTheGivenRequest) {
  route("/echo", {{"status", 200}, {"body", "{\"a\":1}"}});
  auto c = client(options());
  // A body over 1 KiB would get an "Expect: 100-continue" round trip by default.
  const std::string body = "{\"k\":\"" + std::string(2000, 'x') + "\"}";
  auto r = c.post("https://app.zelto.io/echo", {{"Content-Type", "application/json"}, {"X-Secret", "s3", true}}, body);
  ASSERT_TRUE(r.has_status()) << r.error_text;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body_state, http::BodyState::complete);
  EXPECT_EQ(r.body, "{\"a\":1}");
  auto reqs = s_platform->requests_to("/echo");
  ASSERT_EQ(reqs.size(), 1u);
  auto& q = reqs[0];
  EXPECT_EQ(q["method"], "POST");
  EXPECT_EQ(q["host"], "app.zelto.io");
  EXPECT_EQ(q["body"], body);
  EXPECT_EQ(header(q, "User-Agent"), "test-agent/1");
  EXPECT_EQ(header(q, "Content-Type"), "application/json");
  EXPECT_EQ(header(q, "X-Secret"), "s3");
  EXPECT_EQ(header(q, "Expect"), std::nullopt);
  EXPECT_EQ(header(q, "Content-Length"), std::to_string(body.size()));
}

TEST_F(HttpTest, StatusesAndBodies) {
  struct Case {
    int status;
    http::ReadBody read;
    http::BodyState want;
  } cases[] = {
      {200, http::ReadBody::if_success, http::BodyState::complete},
      {299, http::ReadBody::if_success, http::BodyState::complete},
      {200, http::ReadBody::never, http::BodyState::not_read},
      {401, http::ReadBody::if_success, http::BodyState::not_read},
      {500, http::ReadBody::if_success, http::BodyState::not_read},
  };
  auto c = client(options());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    route("/s", {{"status", k.status}, {"body", "hello"}, {"repeat", 1}});
    auto r = c.post("https://app.zelto.io/s", {}, "{}", k.read);
    ASSERT_TRUE(r.has_status()) << r.error_text;
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body_state, k.want);
    EXPECT_EQ(r.body, k.want == http::BodyState::complete ? "hello" : "");
  }
}

TEST_F(HttpTest, RedirectsAreNotFollowed) {
  auto c = client(options());
  for (int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    s_platform->reset();
    route("/r", {{"status", status}, {"headers", {{"Location", "https://evil.test/steal"}}}});
    route("/steal", {{"status", 200}});
    auto r = c.post("https://app.zelto.io/r", {}, "{\"refreshToken\":\"x\"}");
    ASSERT_TRUE(r.has_status()) << r.error_text;
    EXPECT_EQ(r.status, status);
    EXPECT_TRUE(s_platform->requests_to("/steal").empty());
  }
}

TEST_F(HttpTest, CertificateChecksStayOn) {
  struct Case {
    const char* name;
    const char* mode;
    bool trust_test_ca;
  } cases[] = {
      {"self-signed", "selfsigned", true},
      {"wrong host name", "wrongname", true},
      {"CA not trusted", "normal", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    s_platform->reset();
    s_platform->tls("app.zelto.io", k.mode);
    route("/t", {{"status", 200}});
    auto o = options();
    if (!k.trust_test_ca) o.extra_ca_pem.clear();
    auto c = client(o);
    auto r = c.post("https://app.zelto.io/t", {}, "{}");
    EXPECT_FALSE(r.has_status());
    EXPECT_EQ(r.error, http::ErrorKind::tls) << r.error_text;
    EXPECT_TRUE(s_platform->requests_to("/t").empty());
  }
}

// One client keeps its connection to a host alive across requests; a request
// that cannot use it (the host changed its certificate and ended its old
// connections, or another host) gets a new connection whose certificate is
// checked in full.
TEST_F(HttpTest, KeptAliveConnectionsAndTheirTlsFailures) {
  auto any_host = [](const std::string& path) { s_platform->route({{"host", "*"}, {"path", path}, {"status", 200}}); };
  any_host("/a");
  auto c = client(options());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(c.post("https://app.zelto.io/a", {}, "{}").status, 200);
  auto reqs = s_platform->requests_to("/a");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1]["conn"], reqs[0]["conn"]);
  EXPECT_EQ(reqs[2]["conn"], reqs[0]["conn"]);

  struct Case {
    const char* name;
    const char* fault_host;
    const char* mode;
  } cases[] = {
      {"own host now self-signed", "app.zelto.io", "selfsigned"},
      {"own host now with another name's certificate", "app.zelto.io", "wrongname"},
      {"another host, self-signed", "play.zelto.io", "selfsigned"},
      {"another host, another name's certificate", "play.zelto.io", "wrongname"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    s_platform->reset();
    any_host("/a");
    auto cc = client(options());
    ASSERT_EQ(cc.post("https://app.zelto.io/a", {}, "{}").status, 200);
    s_platform->tls(k.fault_host, k.mode);
    auto r = cc.post(std::string("https://") + k.fault_host + "/a", {}, "{}");
    EXPECT_FALSE(r.has_status());
    EXPECT_EQ(r.error, http::ErrorKind::tls) << r.error_text;
    EXPECT_EQ(s_platform->requests_to("/a").size(), 1u);
  }
}

TEST_F(HttpTest, BodyIsBounded) {
  auto o = options();
  o.max_body = 1024;
  auto c = client(o);
  struct Case {
    size_t size;
    http::BodyState want;
  } cases[] = {
      {1024, http::BodyState::complete}, {1025, http::BodyState::too_large}, {4u << 20, http::BodyState::too_large}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.size);
    route("/big", {{"status", 200}, {"body", std::string(k.size, 'a')}, {"repeat", 1}});
    auto r = c.post("https://app.zelto.io/big", {}, "{}");
    ASSERT_TRUE(r.has_status()) << r.error_text;
    EXPECT_EQ(r.body_state, k.want);
    EXPECT_LE(r.body.size(), 1024u);
  }
}

TEST_F(HttpTest, TimeOutsBoundEveryPhase) {
  struct Case {
    const char* name;
    nlohmann::json route;
    bool has_status;
  } cases[] = {
      {"no answer", {{"status", 200}, {"delay", 10}}, false},
      {"slow drip", {{"status", 200}, {"body", std::string(100, 'a')}, {"drip", 0.1}}, true},
  };
  auto c = client(options(1500));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    route("/slow", k.route);
    const auto t0 = steady_clock::now();
    auto r = c.post("https://app.zelto.io/slow", {}, "{}");
    const auto took = steady_clock::now() - t0;
    EXPECT_EQ(r.has_status(), k.has_status);
    if (k.has_status) {
      EXPECT_EQ(r.body_state, http::BodyState::timed_out);
    } else {
      EXPECT_EQ(r.error, http::ErrorKind::timeout) << r.error_text;
    }
    EXPECT_GE(took, milliseconds(1400));
    EXPECT_LT(took, milliseconds(3500));
  }
}

TEST_F(HttpTest, BrokenConnections) {
  route("/drop", {{"drop", true}});
  auto c = client(options());
  auto r = c.post("https://app.zelto.io/drop", {}, "{}");
  EXPECT_FALSE(r.has_status());
  EXPECT_EQ(r.error, http::ErrorKind::transfer) << r.error_text;

  // A proxy port where nothing listens.
  auto o = options();
  o.proxy = "127.0.0.1:1";
  auto c2 = client(o);
  r = c2.post("https://app.zelto.io/x", {}, "{}");
  EXPECT_FALSE(r.has_status());
  EXPECT_EQ(r.error, http::ErrorKind::connect) << r.error_text;
}

TEST_F(HttpTest, UnsendableHeaderSendsNothingAndHidesTheValue) {
  route("/h", {{"status", 200}});
  auto c = client(options());
  // Every control byte but the horizontal tab.
  std::vector<std::string> bads = {"Bearer abc\r\nX-Injected: 1"};
  for (int b = 0; b < 0x20; ++b) {
    if (b != '\t') bads.push_back("Bearer abc" + std::string(1, static_cast<char>(b)) + "d");
  }
  bads.push_back("Bearer abc\x7f");
  for (const auto& bad : bads) {
    auto r = c.post("https://app.zelto.io/h", {{"Authorization", bad, true}}, "{}");
    EXPECT_EQ(r.error, http::ErrorKind::invalid_request) << testing::PrintToString(bad);
    EXPECT_EQ(r.error_text.find("abc"), std::string::npos);
  }
  EXPECT_TRUE(s_platform->requests_to("/h").empty());
  // A tab stands in a value as it is.
  const std::string good = "Bearer a\tb";
  auto r = c.post("https://app.zelto.io/h", {{"Authorization", good, true}}, "{}");
  ASSERT_TRUE(r.has_status()) << r.error_text;
  auto reqs = s_platform->requests_to("/h");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(header(reqs[0], "Authorization"), good);
}

TEST_F(HttpTest, OnlyHttps) {
  auto c = client(options());
  auto r = c.post("http://app.zelto.io/x", {}, "{}");
  EXPECT_EQ(r.error, http::ErrorKind::invalid_request) << r.error_text;
}

}  // namespace
