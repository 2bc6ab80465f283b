#include <cstdio>
#include <cstdlib>

#include "shared_signin/net.h"

namespace shared_signin {
namespace {

using nlohmann::json;

// Compact JSON; text that is not UTF-8 (never sent by pages) is replaced
// rather than thrown on.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

http::Reply post_json(SigninContext& ctx, const char* path, const json& body, std::vector<http::Header> extra = {},
                      http::ReadBody read = http::ReadBody::if_success) {
  std::vector<http::Header> headers{{"Content-Type", "application/json", false}};
  for (auto& h : extra) headers.push_back(std::move(h));
  return ctx.http.post(ctx.api_base + path, headers, dump(body), read);
}

const std::string* string_member(const json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

http::Options client_options(http::Options o) {
  o.user_agent = user_agent;
  o.connect_timeout_ms = 4000;
  o.total_timeout_ms = 8000;
  return o;
}

}  // namespace

http::Client http_client(const http::Options& base) {
  if (auto c = http::Client::create(client_options(base))) return std::move(*c);
  http::Options fallback;
  fallback.total_timeout_ms = 30000;
  if (auto c = http::Client::create(fallback)) return std::move(*c);
  std::fputs("zelto-shell: the sign-in HTTP client could not be built\n", stderr);
  std::abort();
}

Outcome<json, NetError> read_json(const http::Reply& reply) {
  if (!reply.has_status()) return NetError::unavailable;
  if (reply.status == 401 || reply.status == 403) return NetError::refused;
  if (reply.status < 200 || reply.status > 299) return NetError::unavailable;
  if (reply.body_state != http::BodyState::complete) return NetError::bad_reply;
  // The JSON reader stops at a NUL byte as at the end of its input.
  if (reply.body.find('\0') != std::string::npos) return NetError::bad_reply;
  // Nor is a leading byte-order mark JSON, though the reader would skip it.
  if (reply.body.starts_with("\xEF\xBB\xBF")) return NetError::bad_reply;
  json j = json::parse(reply.body, nullptr, false);
  if (j.is_discarded()) return NetError::bad_reply;
  return j;
}

Outcome<std::string, NetError> mint_ticket(SigninContext& ctx, const std::string& access_token) {
  auto reply = post_json(ctx, "/api/sso/ticket", json{{"panel", "vemba-desktop"}},
                         {{"Authorization", "Bearer " + access_token, true}});
  auto j = read_json(reply);
  if (!j) return j.error();
  const std::string* ticket = string_member(j.value(), "ticket");
  if (!ticket || ticket->size() < 16) return NetError::bad_reply;
  return *ticket;
}

Outcome<ClientSession, NetError> redeem_ticket(SigninContext& ctx, const std::string& ticket) {
  auto j = read_json(post_json(ctx, "/api/sso/client-session", json{{"ticket", ticket}}));
  if (!j) return j.error();
  const json& v = j.value();
  const std::string* id = v.is_object() && v.contains("user") ? string_member(v["user"], "id") : nullptr;
  const std::string* token = string_member(v, "token");
  const std::string* refresh = string_member(v, "refreshToken");
  if (!id || id->empty() || !token || !refresh) return NetError::bad_reply;
  return ClientSession{*id, *token, *refresh};
}

Outcome<json, NetError> refresh_session(SigninContext& ctx, const std::string& refresh_token) {
  return read_json(post_json(ctx, "/api/auth/refresh", json{{"refreshToken", refresh_token}}));
}

void logout_everywhere(SigninContext& ctx, const std::string& refresh_token) {
  // json objects keep their members sorted by name: "everywhere", "refreshToken".
  (void)post_json(ctx, "/api/auth/logout", json{{"everywhere", true}, {"refreshToken", refresh_token}}, {},
                  http::ReadBody::never);
}

}  // namespace shared_signin
