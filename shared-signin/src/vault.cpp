#include <memory>
#include <optional>

#include "secret/secret.h"
#include "shared_signin/record.h"
#include "sys/sys.h"

namespace shared_signin {

class VaultSession {
 public:
  explicit VaultSession(sys::Result<secret::Service> opened) : m_opened(std::move(opened)) {}
  const sys::Result<secret::Service>& opened() const { return m_opened; }

 private:
  sys::Result<secret::Service> m_opened;
};

namespace {

constexpr char content_type[] = "text/plain";

std::string item_label(const SigninContext& ctx, const VaultEntry& e) {
  return e.account + "@" + e.service + ":" + e.target + " (" + ctx.product + ")";
}

// The one item that the lookup rules find, nullopt for none. Several matches
// are an error: which of them is the shared sign-in cannot be told.
sys::Result<std::optional<secret::Item>> find_entry(secret::Service& svc, const VaultEntry& e) {
  auto found = svc.search({{"service", e.service}, {"username", e.account}, {"target", e.target}});
  if (!found) return sys::error(found.error());
  if (found->empty()) {
    // Another client may have stored the item without a target.
    found = svc.search({{"service", e.service}, {"username", e.account}});
    if (!found) return sys::error(found.error());
  }
  if (found->size() > 1) return sys::error("several Secret Service items match the shared sign-in");
  if (found->empty()) return std::optional<secret::Item>();
  return std::optional<secret::Item>(std::move(found->front()));
}

// The operation's open session, or a new one.
sys::Result<secret::Service> service_for(const SigninContext& ctx) {
  if (ctx.vault && ctx.vault->opened()) return *ctx.vault->opened();
  return secret::Service::open();
}

// The shared sign-in's entry, a session and the item stored under it (if
// any): what a store and a delete both start from.
struct Located {
  VaultEntry entry;
  secret::Service service;
  std::optional<secret::Item> item;
};

sys::Result<Located> locate(const SigninContext& ctx) {
  auto entry = open_vault_entry(ctx);
  if (!entry) return sys::error(entry.error());
  auto svc = service_for(ctx);
  if (!svc) return sys::error(svc.error());
  auto item = find_entry(*svc, *entry);
  if (!item) return sys::error(item.error());
  return Located{std::move(*entry), std::move(*svc), std::move(*item)};
}

}  // namespace

std::shared_ptr<VaultSession> open_vault_session() { return std::make_shared<VaultSession>(secret::Service::open()); }

sys::Result<VaultEntry> open_vault_entry(const SigninContext& ctx) {
  if (ctx.vault_service.empty() || ctx.vault_account.empty()) return sys::error("empty vault name");
  return VaultEntry{ctx.vault_service, ctx.vault_account, "default"};
}

LoadedRecord load_shared_record(const SigninContext& ctx) {
  LoadedRecord out;
  auto vault_error = [&](std::string text) {
    out.kind = LoadedRecord::Kind::vault_error;
    out.error = std::move(text);
    return out;
  };
  auto entry = open_vault_entry(ctx);
  if (!entry) return vault_error(entry.error());
  auto svc = service_for(ctx);
  if (!svc) return vault_error(svc.error());
  auto item = find_entry(*svc, *entry);
  if (!item) return vault_error(item.error());
  if (!item->has_value()) return out;  // no record
  auto text = (*item)->secret();
  if (!text) return vault_error(text.error());
  if (!sys::is_valid_utf8(*text)) return vault_error("the stored secret is not UTF-8 text");
  out.record = parse_shared_record(*text);
  out.kind = out.record ? LoadedRecord::Kind::record : LoadedRecord::Kind::no_record;
  return out;
}

sys::Result<void> vault_store(const SigninContext& ctx, const std::string& text) {
  auto at = locate(ctx);
  if (!at) return sys::error(at.error());
  if (at->item) return at->item->set_secret(text, content_type);
  const VaultEntry& e = at->entry;
  auto created = at->service.create_item(
      "default", item_label(ctx, e),
      {{"service", e.service}, {"username", e.account}, {"target", e.target}, {"application", ctx.application}}, text,
      content_type);
  if (!created) return sys::error(created.error());
  return {};
}

sys::Result<void> vault_delete(const SigninContext& ctx) {
  auto at = locate(ctx);
  if (!at) return sys::error(at.error());
  if (!at->item) return {};
  return at->item->remove();
}

}  // namespace shared_signin
