// The start hand-off: a stored shared sign-in becomes a one-time ticket that
// the main window's first load hands to the sign-in service.
#include <optional>
#include <string>

#include "shared_signin/shared_signin.h"
#include "signin/context.h"
#include "signin/signin.h"

namespace zelto::signin {
namespace ss = shared_signin;

namespace {

using Failure = ss::HandoffFailure;

const std::string* string_member(const nlohmann::json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// Steps from the record onwards, with the lock held by the caller.
ss::Outcome<std::string, Failure> renew_and_mint(ss::SigninContext& ctx, const std::string& start_address) {
  auto loaded = ss::load_shared_record(ctx);
  if (loaded.kind == ss::LoadedRecord::Kind::vault_error) return Failure::no_vault;
  if (loaded.kind == ss::LoadedRecord::Kind::no_record) return Failure::no_record;
  const ss::SharedRecord& stored = *loaded.record;

  auto reply = ss::refresh_session(ctx, stored.refresh_token());
  if (!reply) {
    if (reply.error() != ss::NetError::refused) return Failure::offline;
    // The service no longer knows this sign-in: nobody should try it again.
    (void)ss::vault_delete(ctx);
    return Failure::refused;
  }
  const std::string* token = string_member(reply.value(), "token");
  const std::string* refresh = string_member(reply.value(), "refreshToken");
  if (!token || !refresh) return Failure::offline;

  auto renewed = ss::SharedRecord::create(stored.user_id(), *refresh);
  if (!renewed) return Failure::no_vault;
  if (!ss::vault_store(ctx, renewed->to_json())) return Failure::no_vault;

  auto ticket = ss::mint_ticket(ctx, *token);
  if (!ticket) {
    if (ticket.error() != ss::NetError::refused) return Failure::offline;
    (void)ss::vault_delete(ctx);
    return Failure::refused;
  }
  return ss::session_url(ctx.api_base, ticket.value(), ss::sanitize_next(start_address));
}

}  // namespace

std::optional<std::string> start_handoff(const std::string& start_address) {
  if (!ss::shared_signin_enabled()) {
    ss::log_line("start: off");
    return std::nullopt;
  }
  ss::SigninContext ctx = signin_context();
  // One session for the record's read and its renewal's write.
  ctx.vault = ss::open_vault_session();
  // Recorded before the lock is tried: a sign-out that happened before this
  // start is not one that happened "elsewhere" while it runs.
  ss::last_seen_signout().exchange(ss::read_signed_out_at(ctx.dir));

  auto attempt = ss::lock_device(ctx.dir, ctx.lock_wait);
  if (!attempt) {
    ss::log_line(std::string("start: own sign-in (") + ss::word(Failure::busy) + ")");
    return std::nullopt;
  }
  auto result = renew_and_mint(ctx, start_address);
  attempt.lock->release();
  if (!result) {
    ss::log_line(std::string("start: own sign-in (") + ss::word(result.error()) + ")");
    return std::nullopt;
  }
  ss::log_line("start: shared session \xE2\x86\x92 ticket hand-off");
  return std::move(result.value());
}

}  // namespace zelto::signin
