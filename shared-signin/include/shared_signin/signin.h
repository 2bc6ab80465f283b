// The common base of every shared sign-in operation: the context, the switch,
// the outcome types with their words, and the "[zelto-signin] " log line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "http/http.h"
#include "shared_signin/outcome.h"

namespace shared_signin {

// What the application that links this library tells it about itself.
struct SigninSettings {
  std::string api_base;       // the sign-in service's origin, e.g. "https://host" (no trailing "/")
  std::string vault_service;  // the Secret Service item's "service" (its account is "shared")
  std::string application;    // the "application" of an item this library creates
  std::string product;        // "name version", in the label of an item it creates
  // The requests' proxy and extra CA (a test build's loopback platform);
  // user agent and time-outs are the library's own.
  http::Options http;
};

class VaultSession;

// Built afresh for each operation; owned by it.
struct SigninContext {
  std::string api_base;
  std::string vault_service;
  std::string vault_account;
  std::string application;
  std::string product;
  std::string dir;  // the sign-in directory
  std::chrono::milliseconds lock_wait{3000};
  http::Client http;
  // A Secret Service session opened ahead for all of the operation's vault
  // calls (record.h); empty: each call opens its own.
  std::shared_ptr<VaultSession> vault = nullptr;
};

// A context of `config` for `dir` (account "shared", http_client, 3 s).
// Cannot fail.
SigninContext make_context(const SigninSettings& config, std::string dir);
// The same for the directory signin_dir() gives now.
SigninContext make_context(const SigninSettings& config);

// False only when ZELTO_SHARED_SIGNIN, trimmed, is exactly "0". Read anew
// at every call.
bool shared_signin_enabled();

// One request's failure at the sign-in service.
enum class NetError : uint8_t { refused = 0, unavailable = 1, bad_reply = 2 };
const char* word(NetError e);

class SigninError {
 public:
  enum class Kind : uint8_t { busy, refused, no_vault, text };
  static SigninError busy() { return SigninError(Kind::busy, {}); }
  static SigninError refused() { return SigninError(Kind::refused, {}); }
  static SigninError no_vault() { return SigninError(Kind::no_vault, {}); }
  // `word` is one of the fixed outcome words ("unavailable", "bad-reply",
  // "bad-token", "bad-ticket"), never an underlying error text.
  static SigninError text(std::string word) { return SigninError(Kind::text, std::move(word)); }
  // refused -> refused, unavailable -> "unavailable", bad reply -> "bad-reply".
  static SigninError from(NetError e);

  Kind kind() const { return m_kind; }
  std::string word() const;

 private:
  SigninError(Kind k, std::string t) : m_kind(k), m_text(std::move(t)) {}
  Kind m_kind;
  std::string m_text;
};

enum class HandoffFailure : uint8_t { no_record = 0, refused = 1, offline = 2, busy = 3, no_vault = 4 };
const char* word(HandoffFailure f);

// Writes "[zelto-signin] " + message + "\n" to standard error in one write.
// Never pass a token, ticket or record.
void log_line(std::string_view message);

// Wall-clock Unix milliseconds; 0 for a clock before 1970.
int64_t now_millis();

// `s` without Unicode white space at both ends (UTF-8; invalid bytes are kept).
std::string_view trim_unicode(std::string_view s);
// True when nothing is left of `s` after trim_unicode.
inline bool is_blank(std::string_view s) { return trim_unicode(s).empty(); }

}  // namespace shared_signin
