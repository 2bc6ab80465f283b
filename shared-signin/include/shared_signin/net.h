// The sign-in service's HTTP requests and the reply reader.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "http/http.h"
#include "shared_signin/outcome.h"
#include "shared_signin/signin.h"

namespace shared_signin {

inline constexpr char user_agent[] = "ZeltoDesktop-Signin/0.1.0";

// `base` (its proxy and extra CA) with the user agent, 4 s connect and 8 s
// whole-request time-outs. Ends the process if no client can be built.
http::Client http_client(const http::Options& base);

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

// 401/403 refused; other non-2xx or no reply unavailable; a body that is
// unread, too large or not JSON bad reply.
Outcome<nlohmann::json, NetError> read_json(const http::Reply& reply);

// Each request goes to ctx.api_base over ctx.http.
// POST /api/sso/ticket with the bearer access token: the ticket (>= 16 bytes).
Outcome<std::string, NetError> mint_ticket(SigninContext& ctx, const std::string& access_token);
// POST /api/sso/client-session: user.id (non-empty), token, refreshToken.
Outcome<ClientSession, NetError> redeem_ticket(SigninContext& ctx, const std::string& ticket);
// POST /api/auth/refresh: the reply's JSON value (the caller checks members).
Outcome<nlohmann::json, NetError> refresh_session(SigninContext& ctx, const std::string& refresh_token);
// POST /api/auth/logout {"everywhere":true,...}; the reply is dropped unread.
void logout_everywhere(SigninContext& ctx, const std::string& refresh_token);

}  // namespace shared_signin
