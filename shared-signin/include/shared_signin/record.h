// The shared sign-in record and its Secret Service item (the vault entry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared_signin/signin.h"
#include "sys/result.h"

namespace shared_signin {

// True when every byte is an ASCII letter, digit or one of "+-./=_~".
bool is_token_charset(std::string_view s);

// Always valid: made only by create() and parse_shared_record().
class SharedRecord {
 public:
  // Checks the user id (1..64 bytes of [A-Za-z0-9_-]) and the refresh token
  // (16..4096 bytes of the token set); updated_at = now_millis().
  static std::optional<SharedRecord> create(std::string_view user_id, std::string_view refresh_token);

  // The stored form: {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}.
  std::string to_json() const;

  uint8_t v() const { return m_v; }
  const std::string& user_id() const { return m_user_id; }
  const std::string& refresh_token() const { return m_refresh_token; }
  int64_t updated_at() const { return m_updated_at; }

 private:
  SharedRecord(uint8_t v, std::string user_id, std::string refresh_token, int64_t updated_at);
  friend std::optional<SharedRecord> parse_shared_record(std::string_view text);

  uint8_t m_v;
  std::string m_user_id;
  std::string m_refresh_token;
  int64_t m_updated_at;
};

// The lenient reader: an object (members in any order, unknown members
// skipped, none of the four twice) or an array of 3 or 4 elements, then the
// record's rules. nullopt for anything else.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

// The lookup names of the vault entry; prepared, not yet looked up.
struct VaultEntry {
  std::string service;
  std::string account;
  std::string target = "default";
};
sys::Result<VaultEntry> open_vault_entry(const SigninContext& ctx);

// Connects to the Secret Service and opens its encrypted session now, for an
// operation to put in SigninContext::vault before its vault calls, so that
// they share one session. When this open fails, each call opens its own as
// without a session. Any thread; the calls of one session on one thread at a
// time.
std::shared_ptr<VaultSession> open_vault_session();

struct LoadedRecord {
  enum class Kind : uint8_t { vault_error, no_record, record };
  Kind kind = Kind::no_record;
  std::string error;  // the Secret Service's text, for vault_error; never shown to pages
  std::optional<SharedRecord> record;
};
// A stored text that is not a valid record is no_record, and stays stored.
LoadedRecord load_shared_record(const SigninContext& ctx);

// Replaces the entry's secret in place, or creates the item in the "default"
// collection. Error: the Secret Service's text.
sys::Result<void> vault_store(const SigninContext& ctx, const std::string& text);
// Deletes the entry; success when there is none.
sys::Result<void> vault_delete(const SigninContext& ctx);

}  // namespace shared_signin
