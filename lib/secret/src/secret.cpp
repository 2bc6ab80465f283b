#include <libsecret/secret.h>

#include "secret/secret.h"

namespace secret {
namespace {

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using gobject_ptr = std::unique_ptr<T, GObjectDeleter<T>>;

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using error_ptr = std::unique_ptr<GError, ErrorDeleter>;

struct HashDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using hash_ptr = std::unique_ptr<GHashTable, HashDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using value_ptr = std::unique_ptr<SecretValue, ValueDeleter>;

sys::Error from_gerror(GError* raw, const char* fallback) {
  error_ptr e(raw);
  return sys::error(e && e->message ? e->message : fallback);
}

hash_ptr to_table(const Attributes& attrs) {
  hash_ptr t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  for (const auto& [k, v] : attrs) g_hash_table_insert(t.get(), g_strdup(k.c_str()), g_strdup(v.c_str()));
  return t;
}

// Unlocks `object` (an item or collection) through the service if locked.
sys::Result<void> unlock(SecretService* service, gpointer object) {
  GList objects{object, nullptr, nullptr};
  GList* unlocked = nullptr;
  GError* err = nullptr;
  secret_service_unlock_sync(service, &objects, nullptr, &unlocked, &err);
  const bool ok = unlocked != nullptr;
  g_list_free_full(unlocked, g_object_unref);
  if (err) return from_gerror(err, "unlock failed");
  if (!ok) return sys::error("the Secret Service did not unlock the item");
  return {};
}

}  // namespace

struct Item::Impl {
  gobject_ptr<SecretService> service;
  gobject_ptr<SecretItem> item;
};

struct Service::Impl {
  gobject_ptr<SecretService> service;
};

void init_types() {
  for (GType t : {G_TYPE_TASK, G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY, SECRET_TYPE_SERVICE, SECRET_TYPE_COLLECTION,
                  SECRET_TYPE_ITEM, SECRET_TYPE_PROMPT})
    g_type_class_unref(g_type_class_ref(t));
}

sys::Result<Service> Service::open() {
  GError* err = nullptr;
  // A private proxy, not the process-wide shared one, so every operation
  // opens its own session.
  SecretService* raw = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                nullptr, &err);
  if (!raw) return from_gerror(err, "the Secret Service could not be reached");
  if (err) g_error_free(err);
  auto impl = std::make_shared<Impl>();
  impl->service.reset(raw);
  const gchar* algo = secret_service_get_session_algorithms(raw);
  if (!algo || std::string_view(algo) != encrypted_algorithm) {
    return sys::error("the Secret Service offered no encrypted session");
  }
  return Service(std::move(impl));
}

std::string Service::session_algorithm() const {
  const gchar* algo = secret_service_get_session_algorithms(m->service.get());
  return algo ? algo : "";
}

sys::Result<std::vector<Item>> Service::search(const Attributes& attrs) {
  auto table = to_table(attrs);
  GError* err = nullptr;
  GList* found = secret_service_search_sync(
      m->service.get(), nullptr, table.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &err);
  if (err) {
    g_list_free_full(found, g_object_unref);
    return from_gerror(err, "the Secret Service search failed");
  }
  std::vector<Item> items;
  for (GList* l = found; l; l = l->next) {
    auto impl = std::make_shared<Item::Impl>();
    impl->service.reset(SECRET_SERVICE(g_object_ref(m->service.get())));
    impl->item.reset(SECRET_ITEM(l->data));  // adopts the list's reference
    items.emplace_back(std::move(impl));
  }
  g_list_free(found);
  return items;
}

sys::Result<Item> Service::create_item(const std::string& alias, const std::string& label, const Attributes& attrs,
                                       std::string_view bytes, const std::string& content_type) {
  GError* err = nullptr;
  gobject_ptr<SecretCollection> coll(
      secret_collection_for_alias_sync(m->service.get(), alias.c_str(), SECRET_COLLECTION_NONE, nullptr, &err));
  if (err) return from_gerror(err, "the collection could not be opened");
  if (!coll) return sys::error("the Secret Service has no collection named " + alias);
  if (secret_collection_get_locked(coll.get())) {
    if (auto u = unlock(m->service.get(), coll.get()); !u) return sys::error(u.error());
  }
  auto table = to_table(attrs);
  value_ptr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), content_type.c_str()));
  // A NULL schema: the item gets exactly `attrs`.
  SecretItem* item = secret_item_create_sync(coll.get(), nullptr, table.get(), label.c_str(), value.get(),
                                             SECRET_ITEM_CREATE_REPLACE, nullptr, &err);
  if (!item) return from_gerror(err, "the item could not be created");
  if (err) g_error_free(err);
  auto impl = std::make_shared<Item::Impl>();
  impl->service.reset(SECRET_SERVICE(g_object_ref(m->service.get())));
  impl->item.reset(item);
  return Item(std::move(impl));
}

sys::Result<std::string> Item::secret() const {
  SecretItem* item = m->item.get();
  if (secret_item_get_locked(item)) {
    if (auto u = unlock(m->service.get(), item); !u) return sys::error(u.error());
  }
  value_ptr value(secret_item_get_secret(item));
  if (!value) {
    GError* err = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &err)) return from_gerror(err, "the secret could not be read");
    value.reset(secret_item_get_secret(item));
  }
  if (!value) return sys::error("the item is locked");
  gsize len = 0;
  const gchar* data = secret_value_get(value.get(), &len);
  return std::string(data ? data : "", data ? len : 0);
}

sys::Result<void> Item::set_secret(std::string_view bytes, const std::string& content_type) {
  SecretItem* item = m->item.get();
  if (secret_item_get_locked(item)) {
    if (auto u = unlock(m->service.get(), item); !u) return u;
  }
  value_ptr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), content_type.c_str()));
  GError* err = nullptr;
  if (!secret_item_set_secret_sync(item, value.get(), nullptr, &err)) {
    return from_gerror(err, "the secret could not be written");
  }
  return {};
}

sys::Result<void> Item::remove() {
  GError* err = nullptr;
  if (!secret_item_delete_sync(m->item.get(), nullptr, &err)) return from_gerror(err, "the item could not be deleted");
  return {};
}

Attributes Item::attributes() const {
  Attributes out;
  hash_ptr t(secret_item_get_attributes(m->item.get()));
  if (!t) return out;
  GHashTableIter it;
  gpointer k, v;
  g_hash_table_iter_init(&it, t.get());
  while (g_hash_table_iter_next(&it, &k, &v)) out.emplace(static_cast<const char*>(k), static_cast<const char*>(v));
  return out;
}

std::string Item::label() const {
  gchar* l = secret_item_get_label(m->item.get());
  std::string out = l ? l : "";
  g_free(l);
  return out;
}

}  // namespace secret
