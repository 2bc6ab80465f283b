// The sign-in service's HTTP requests and the reply reader.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "http/http.h"
#include "shared_signin/outcome.h"
#include "shared_signin/signin.h"

namespace shared_signin {

inline constexpr char user_agent[] = "ZeltoDesktop-Signin/0.1.0";

// User agent, 4 s connect and 8 s whole-request time-outs (with the test
// build's proxy and CA when given). Ends the process if no client can be built.
http::Client http_client();
// Loads the certificates that http_client()'s clients verify against, ahead
// of their first connection (http::preload_trust). Blocks until loaded.
void preload_http_trust();

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

// 401/403 refused; other non-2xx or no reply unavailable; a body that is
// unread, too large or not JSON bad reply.
Outcome<nlohmann::json, NetError> read_json(const http::Reply& reply);

// POST /api/sso/ticket with the bearer access token: the ticket (>= 16 bytes).
Outcome<std::string, NetError> mint_ticket(http::Client& client, const std::string& access_token);
// POST /api/sso/client-session: user.id (non-empty), token, refreshToken.
Outcome<ClientSession, NetError> redeem_ticket(http::Client& client, const std::string& ticket);
// POST /api/auth/refresh: the reply's JSON value (the caller checks members).
Outcome<nlohmann::json, NetError> refresh_session(http::Client& client, const std::string& refresh_token);
// POST /api/auth/logout {"everywhere":true,...}; the reply is dropped unread.
void logout_everywhere(http::Client& client, const std::string& refresh_token);

}  // namespace shared_signin
