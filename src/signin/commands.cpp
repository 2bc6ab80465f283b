// The five sign-in page commands and their blocking workers.
#include <memory>

#include "desk/on_main.h"
#include "rt/rt.h"
#include "shared_signin/shared_signin.h"
#include "shell/own_page.h"
#include "signin/context.h"
#include "signin/signin.h"
#include "url/url.h"
#include "zelto/settings.h"

namespace zelto::signin {
namespace ss = shared_signin;

namespace {

using nlohmann::json;

constexpr char no_word[] = "no";
constexpr char worker_word[] = "worker";

sys::Error fail(const std::string& word) { return sys::Error{word}; }

bool own_page(std::string_view label, std::string_view page_url) { return shell::is_own_page(label, page_url); }

// Runs a worker on the blocking pool; the task goes on when it is done. A
// pool that never delivers the result answers "worker".
template <class F>
rt::Task<Answer> on_pool(F work) {
  try {
    // Named before it is awaited: this compiler destroys temporaries of an
    // awaited expression twice.
    auto done = rt::global().blocking(std::move(work));
    co_return co_await done;
  } catch (const rt::Abandoned&) {}
  co_return fail(worker_word);
}

// Ticket redeem and store, shared by mint and adopt; the lock is held.
ss::Outcome<bool, ss::SigninError> redeem_and_store(ss::SigninContext& ctx, const std::string& ticket) {
  auto session = ss::redeem_ticket(ctx, ticket);
  if (!session) return ss::SigninError::from(session.error());
  auto record = ss::SharedRecord::create(session.value().user_id, session.value().refresh_token);
  if (!record) return ss::SigninError::no_vault();
  if (!ss::vault_store(ctx, record->to_json())) return ss::SigninError::no_vault();
  return true;
}

Answer logged(const char* op, const ss::Outcome<bool, ss::SigninError>& r, const char* success_text) {
  if (r) {
    ss::log_line(std::string(op) + ": " + success_text);
    return json(r.value());
  }
  std::string w = r.error().word();
  ss::log_line(std::string(op) + ": " + w);
  return fail(w);
}

// Records the stamp now in the directory as seen by this process.
void record_own_signout() { ss::last_seen_signout().exchange(ss::read_signed_out_at(ss::signin_dir())); }

// With `own`, a successful sign-out's new stamp is recorded as seen right
// after it was written, on the same thread: the watcher then has (almost) no
// moment in which it takes this process's own sign-out for one made elsewhere.
rt::Task<Answer> forget_shared_signin(bool own) {
  if (!ss::shared_signin_enabled()) co_return json(false);
  std::string dir = ss::signin_dir();
  auto work = on_pool([dir, own] {
    Answer r = signin_forget_blocking(dir);
    if (r && own) record_own_signout();
    return r;
  });
  co_return co_await std::move(work);
}

}  // namespace

bool acceptable_credential(std::string_view text, size_t max, bool in_header) {
  if (text.size() > max || ss::is_blank(text)) return false;
  if (!in_header) return true;
  // What no header value can carry: the request could never be sent.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

Answer signin_mint_blocking(const std::string& dir, const std::string& access) {
  ss::SigninContext ctx = signin_context(dir);
  ss::Outcome<bool, ss::SigninError> r = ss::SigninError::text("bad-token");
  if (acceptable_credential(access, max_access_token, true)) {
    if (auto attempt = ss::lock_device(ctx.dir, ctx.lock_wait)) {
      auto ticket = ss::mint_ticket(ctx, access);
      r = ticket ? redeem_and_store(ctx, ticket.value()) : ss::SigninError::from(ticket.error());
      attempt.lock->release();
    } else {
      r = ss::SigninError::busy();
    }
  }
  return logged("mint", r, "shared record written");
}

Answer signin_adopt_blocking(const std::string& dir, const std::string& ticket) {
  ss::SigninContext ctx = signin_context(dir);
  ss::Outcome<bool, ss::SigninError> r = ss::SigninError::text("bad-ticket");
  if (acceptable_credential(ticket, max_ticket, false)) {
    if (auto attempt = ss::lock_device(ctx.dir, ctx.lock_wait)) {
      r = redeem_and_store(ctx, ticket);
      attempt.lock->release();
    } else {
      r = ss::SigninError::busy();
    }
  }
  return logged("adopt", r, "shared record written");
}

Answer signin_forget_blocking(const std::string& dir) {
  ss::SigninContext ctx = signin_context(dir);
  auto r = ss::sign_out_everywhere(ctx);
  if (!r) return logged("forget", r, "");
  ss::log_line(r.value() ? "forget: record removed" : "forget: no record");
  return json(r.value());
}

Answer signin_state(std::string_view label, std::string_view page_url) {
  if (!own_page(label, page_url)) return fail(no_word);
  bool signed_in = false;
  if (ss::shared_signin_enabled()) {
    ss::SigninContext ctx = signin_context();
    signed_in = ss::load_shared_record(ctx).kind == ss::LoadedRecord::Kind::record;
  }
  return json{{"signed_in", signed_in}};
}

rt::Task<Answer> signin_mint(std::string_view label, std::string_view page_url, const std::string& access) {
  if (!own_page(label, page_url)) co_return fail(no_word);
  if (!ss::shared_signin_enabled()) co_return json(false);
  std::string dir = ss::signin_dir();
  auto work = on_pool([dir, access] { return signin_mint_blocking(dir, access); });
  co_return co_await std::move(work);
}

rt::Task<Answer> signin_share(std::string_view label, std::string_view page_url, const std::string& ticket) {
  if (!own_page(label, page_url)) co_return fail(no_word);
  if (!ss::shared_signin_enabled()) co_return json(false);
  std::string dir = ss::signin_dir();
  auto work = on_pool([dir, ticket] { return signin_adopt_blocking(dir, ticket); });
  co_return co_await std::move(work);
}

rt::Task<Answer> signin_forget() { co_return co_await forget_shared_signin(false); }

rt::Task<Answer> signin_forget_here(desk::App& app, desk::WindowRef window, std::string_view label,
                                    std::string_view page_url) {
  if (!own_page(label, page_url)) co_return fail(no_word);
  Answer v = co_await forget_shared_signin(true);
  if (!v) co_return v;

  // This process's own sign-out: the watcher and the focus check need not
  // act on it again (also read when shared sign-in is off).
  record_own_signout();
  ss::log_line("forget: this app clears its cookies now");
  if (auto panel = url::parse(zelto::settings::panel_url)) {
    // Best effort: the answer does not depend on it, but it comes after the
    // load has been asked for (the clear gives up after 5 s).
    try {
      auto loaded = desk::on_main<bool>(app, [window, address = panel->href()](rt::Once<bool> done) {
        clear_then_navigate(window, address, [done](bool accepted) { done(accepted); });
      });
      co_await loaded;
    } catch (const rt::Abandoned&) {}
  }
  co_return v;
}

}  // namespace zelto::signin
