// The sign-in service's requests: the reply reader's mapping (no network) and
// the four requests against the test platform, hostile replies included.
#include <gtest/gtest.h>

#include <chrono>

#include "shared_signin/net.h"
#include "test_context.h"
#include "test_support/platform.h"

using namespace shared_signin;
using namespace std::chrono;
using test_support::header;

namespace {

http::Reply status_reply(long status, std::string body = "{}", http::BodyState st = http::BodyState::complete) {
  http::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.body_state = st;
  return r;
}

TEST(ReadJson, StatusAndBodyMapping) {
  struct Case {
    const char* name;
    http::Reply reply;
    std::optional<NetError> want;  // nullopt: a JSON value
  };
  auto no_status = [](http::ErrorKind k) {
    http::Reply r;
    r.error = k;
    return r;
  };
  const Case cases[] = {
      {"connect", no_status(http::ErrorKind::connect), NetError::unavailable},
      {"tls", no_status(http::ErrorKind::tls), NetError::unavailable},
      {"timeout", no_status(http::ErrorKind::timeout), NetError::unavailable},
      {"transfer", no_status(http::ErrorKind::transfer), NetError::unavailable},
      {"unbuildable", no_status(http::ErrorKind::invalid_request), NetError::unavailable},
      {"401", status_reply(401), NetError::refused},
      {"403", status_reply(403), NetError::refused},
      {"199", status_reply(199), NetError::unavailable},
      {"300", status_reply(300), NetError::unavailable},
      {"307", status_reply(307), NetError::unavailable},
      {"308", status_reply(308), NetError::unavailable},
      {"400", status_reply(400), NetError::unavailable},
      {"404", status_reply(404), NetError::unavailable},
      {"500", status_reply(500), NetError::unavailable},
      {"200 object", status_reply(200, "{\"a\":1}"), std::nullopt},
      {"299 array", status_reply(299, "[]"), std::nullopt},
      {"204 white space around", status_reply(204, " \n{} "), std::nullopt},
      {"200 empty", status_reply(200, ""), NetError::bad_reply},
      {"200 not JSON", status_reply(200, "<html>"), NetError::bad_reply},
      {"200 trailing text", status_reply(200, "{} x"), NetError::bad_reply},
      {"200 NUL then text", status_reply(200, std::string("{}\0x", 4)), NetError::bad_reply},
      {"200 byte-order mark first", status_reply(200, "\xEF\xBB\xBF{\"a\":1}"), NetError::bad_reply},
      {"200 byte-order mark alone", status_reply(200, "\xEF\xBB\xBF"), NetError::bad_reply},
      {"200 timed out", status_reply(200, "", http::BodyState::timed_out), NetError::bad_reply},
      {"200 too large", status_reply(200, "", http::BodyState::too_large), NetError::bad_reply},
      {"200 broken", status_reply(200, "", http::BodyState::broken), NetError::bad_reply},
      {"200 not read", status_reply(200, "", http::BodyState::not_read), NetError::bad_reply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_json(c.reply);
    ASSERT_EQ(r.ok(), !c.want.has_value());
    if (c.want) {
      EXPECT_EQ(r.error(), *c.want);
    }
  }
}

class NetBase : public test_support::PlatformSuite {
 protected:
  void SetUp() override {
    PlatformSuite::SetUp();
    use_platform_for_signin();
  }
  static void route(const std::string& path, nlohmann::json r) {
    r["host"] = "app.zelto.io";
    r["path"] = path;
    r["method"] = "POST";
    s_platform->route(r);
  }
  static nlohmann::json only_request(const std::string& path) {
    auto reqs = s_platform->requests_to(path);
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? nlohmann::json::object() : reqs[0];
  }
  static void expect_common(const nlohmann::json& q) {
    EXPECT_EQ(q["method"], "POST");
    EXPECT_EQ(q["host"], "app.zelto.io");
    EXPECT_EQ(header(q, "User-Agent"), "ZeltoDesktop-Signin/0.1.0");
    EXPECT_EQ(header(q, "Content-Type"), "application/json");
  }
};

class Net : public NetBase {};
class NetSlow : public NetBase {};

const std::string TICKET16 = "T-0123456789abcd";

TEST_F(Net, MintSendsTheExactRequest) {
  route("/api/sso/ticket", {{"status", 200}, {"body", "{\"ticket\":\"" + TICKET16 + "\",\"x\":1}"}});
  auto c = signin_test::signin_context();
  // The token goes out untrimmed.
  auto t = mint_ticket(c, " access.token ");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.value(), TICKET16);
  auto q = only_request("/api/sso/ticket");
  expect_common(q);
  EXPECT_EQ(q["path"], "/api/sso/ticket");
  EXPECT_EQ(header(q, "Authorization"), "Bearer  access.token ");
  EXPECT_EQ(q["body"], "{\"panel\":\"vemba-desktop\"}");
}

TEST_F(Net, RedeemRefreshAndLogoutSendTheExactBodies) {
  route("/api/sso/client-session",
        {{"status", 200}, {"body", "{\"user\":{\"id\":\"u1\",\"n\":2},\"token\":\"\",\"refreshToken\":\"r/1\"}"}});
  route("/api/auth/refresh", {{"status", 200}, {"body", "{\"token\":\"a\",\"refreshToken\":\"b\"}"}});
  // The logout reply is not read: a body that drips for ever does not hold it up.
  route("/api/auth/logout", {{"status", 200}, {"body", std::string(50, 'x')}, {"drip", 1}});
  auto c = signin_test::signin_context();

  auto s = redeem_ticket(c, " " + TICKET16);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().user_id, "u1");
  EXPECT_EQ(s.value().token, "");
  EXPECT_EQ(s.value().refresh_token, "r/1");
  auto q = only_request("/api/sso/client-session");
  expect_common(q);
  EXPECT_EQ(header(q, "Authorization"), std::nullopt);
  EXPECT_EQ(q["body"], "{\"ticket\":\" " + TICKET16 + "\"}");

  auto j = refresh_session(c, "stored/refresh+token=");
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(j.value()["refreshToken"], "b");
  q = only_request("/api/auth/refresh");
  expect_common(q);
  EXPECT_EQ(q["body"], "{\"refreshToken\":\"stored/refresh+token=\"}");

  const auto t0 = steady_clock::now();
  logout_everywhere(c, "stored/refresh+token=");
  EXPECT_LT(steady_clock::now() - t0, seconds(3));
  q = only_request("/api/auth/logout");
  expect_common(q);
  EXPECT_EQ(q["body"], "{\"everywhere\":true,\"refreshToken\":\"stored/refresh+token=\"}");
}

// Another application's settings: its own service's origin is where every
// request goes, and nothing reaches the shell's.
TEST_F(Net, RequestsGoToTheContextsOwnService) {
  auto s = signin_test::signin_settings();
  s.api_base = "https://other.test";
  auto ctx = make_context(s, "/nonexistent-unused");
  for (const char* path : {"/api/sso/ticket", "/api/sso/client-session", "/api/auth/refresh", "/api/auth/logout"}) {
    s_platform->route(
        {{"host", "other.test"},
         {"path", path},
         {"method", "POST"},
         {"status", 200},
         {"body", "{\"ticket\":\"" + TICKET16 + "\",\"user\":{\"id\":\"u\"},\"token\":\"a\",\"refreshToken\":\"b\"}"}});
  }
  EXPECT_TRUE(mint_ticket(ctx, "tok").ok());
  EXPECT_TRUE(redeem_ticket(ctx, TICKET16).ok());
  EXPECT_TRUE(refresh_session(ctx, "r").ok());
  logout_everywhere(ctx, "r");
  for (const char* path : {"/api/sso/ticket", "/api/sso/client-session", "/api/auth/refresh", "/api/auth/logout"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(only_request(path)["host"], "other.test");
  }
}

struct ReplyCase {
  const char* name;
  nlohmann::json route;
  std::optional<NetError> want;
};

std::vector<ReplyCase> hostile_common() {
  return {
      {"401", {{"status", 401}, {"body", "{\"ticket\":\"T-0123456789abcd\"}"}}, NetError::refused},
      {"403", {{"status", 403}}, NetError::refused},
      {"500", {{"status", 500}, {"body", "{}"}}, NetError::unavailable},
      {"302 to elsewhere", {{"status", 302}, {"headers", {{"Location", "https://evil.test/"}}}}, NetError::unavailable},
      {"closed connection", {{"drop", true}}, NetError::unavailable},
      {"not JSON", {{"status", 200}, {"body", "<html>"}}, NetError::bad_reply},
      {"JSON cut short", {{"status", 200}, {"body", "{\"ticket\":\"T-01234"}}, NetError::bad_reply},
      {"a JSON string", {{"status", 200}, {"body", "\"T-0123456789abcd\""}}, NetError::bad_reply},
      {"an array", {{"status", 200}, {"body", "[]"}}, NetError::bad_reply},
      {"oversized body",
       {{"status", 200}, {"body", "{\"x\":\"" + std::string(3u << 20, 'a') + "\"}"}},
       NetError::bad_reply},
      {"deep nesting",
       {{"status", 200}, {"body", std::string(100000, '[') + std::string(100000, ']')}},
       NetError::bad_reply},
  };
}

TEST_F(Net, MintReplies) {
  auto cases = hostile_common();
  cases.push_back({"ticket of 16", {{"status", 200}, {"body", "{\"ticket\":\"T-0123456789abcd\"}"}}, std::nullopt});
  cases.push_back(
      {"ticket of 15", {{"status", 200}, {"body", "{\"ticket\":\"T-0123456789abc\"}"}}, NetError::bad_reply});
  cases.push_back(
      {"ticket a number", {{"status", 200}, {"body", "{\"ticket\":1234567890123456789}"}}, NetError::bad_reply});
  cases.push_back({"ticket null", {{"status", 200}, {"body", "{\"ticket\":null}"}}, NetError::bad_reply});
  cases.push_back({"201", {{"status", 201}, {"body", "{\"ticket\":\"T-0123456789abcd\"}"}}, std::nullopt});
  auto c = signin_test::signin_context();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    s_platform->reset();
    route("/api/sso/ticket", k.route);
    auto r = mint_ticket(c, "tok");
    ASSERT_EQ(r.ok(), !k.want.has_value());
    if (k.want) {
      EXPECT_EQ(r.error(), *k.want);
    }
  }
}

TEST_F(Net, RedeemReplies) {
  auto cases = hostile_common();
  auto body = [](const std::string& b) { return nlohmann::json{{"status", 200}, {"body", b}}; };
  cases.push_back({"complete", body("{\"user\":{\"id\":\"u\"},\"token\":\"t\",\"refreshToken\":\"r\"}"), std::nullopt});
  cases.push_back(
      {"empty user id", body("{\"user\":{\"id\":\"\"},\"token\":\"t\",\"refreshToken\":\"r\"}"), NetError::bad_reply});
  cases.push_back(
      {"user id a number", body("{\"user\":{\"id\":7},\"token\":\"t\",\"refreshToken\":\"r\"}"), NetError::bad_reply});
  cases.push_back(
      {"user a string", body("{\"user\":\"u\",\"token\":\"t\",\"refreshToken\":\"r\"}"), NetError::bad_reply});
  cases.push_back({"no refreshToken", body("{\"user\":{\"id\":\"u\"},\"token\":\"t\"}"), NetError::bad_reply});
  cases.push_back(
      {"token null", body("{\"user\":{\"id\":\"u\"},\"token\":null,\"refreshToken\":\"r\"}"), NetError::bad_reply});
  cases.push_back({"empty token and refresh token",
                   body("{\"user\":{\"id\":\"u\"},\"token\":\"\",\"refreshToken\":\"\"}"), std::nullopt});
  auto c = signin_test::signin_context();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    s_platform->reset();
    route("/api/sso/client-session", k.route);
    auto r = redeem_ticket(c, TICKET16);
    ASSERT_EQ(r.ok(), !k.want.has_value());
    if (k.want) {
      EXPECT_EQ(r.error(), *k.want);
    }
  }
}

TEST_F(Net, UnsendableTokenSendsNothing) {
  route("/api/sso/ticket", {{"status", 200}, {"body", "{\"ticket\":\"T-0123456789abcd\"}"}});
  auto c = signin_test::signin_context();
  for (const char* bad : {"tok\nX-Evil: 1", "tok\r", "tok\n", "tok\x01", "tok\x08", "tok\x0b", "tok\x1f", "tok\x7f"}) {
    auto r = mint_ticket(c, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), NetError::unavailable);
  }
  EXPECT_TRUE(s_platform->requests_to("/api/sso/ticket").empty());
}

TEST_F(Net, CertificateFailuresAreUnavailable) {
  route("/api/sso/ticket", {{"status", 200}, {"body", "{\"ticket\":\"T-0123456789abcd\"}"}});
  for (const char* mode : {"selfsigned", "wrongname"}) {
    SCOPED_TRACE(mode);
    s_platform->tls("app.zelto.io", mode);
    auto c = signin_test::signin_context();
    auto r = mint_ticket(c, "tok");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), NetError::unavailable);
  }
  EXPECT_TRUE(s_platform->requests_to("/api/sso/ticket").empty());
}

TEST_F(Net, ReleaseStyleClientWithoutTestCaRejectsThePlatform) {
  m_env.unset("ZELTO_TEST_CA");
  route("/api/sso/ticket", {{"status", 200}, {"body", "{\"ticket\":\"T-0123456789abcd\"}"}});
  auto c = signin_test::signin_context();
  auto r = mint_ticket(c, "tok");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), NetError::unavailable);
}

// The 8 s whole-request time-out bounds a service that never answers or
// answers too slowly.
TEST_F(NetSlow, TimeOuts) {
  struct Case {
    const char* name;
    nlohmann::json route;
    NetError want;
  } cases[] = {
      {"no answer", {{"status", 200}, {"delay", 20}}, NetError::unavailable},
      {"slow drip past 8 s",
       {{"status", 200}, {"body", "{\"ticket\":\"T-0123456789abcd\"}"}, {"drip", 0.5}},
       NetError::bad_reply},
  };
  auto c = signin_test::signin_context();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    s_platform->reset();
    route("/api/sso/ticket", k.route);
    const auto t0 = steady_clock::now();
    auto r = mint_ticket(c, "tok");
    const auto took = steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), k.want);
    EXPECT_GE(took, milliseconds(7900));
    EXPECT_LT(took, milliseconds(9500));
  }
}

}  // namespace
