/*
 * Wraps a Secret Service session: C++ values go in as libsecret objects, and failed calls come
 * back as sys::Result errors. Service::open() obtains the proxy that holds the session; search()
 * and create_item() wrap what they find or make in an Item that shares this proxy, so an Item
 * keeps working after its Service object is gone. Locked collections and items pass through
 * unlock() before a secret is read or written. Owning wrappers hold what libsecret returns, so
 * early error returns release it too.
 */
#include <libsecret/secret.h>

#include <glib_handle/handle.h>

#include "secret/secret.h"

namespace secret {
namespace {

using glib_handle::ErrorSlot;
using glib_handle::GChars;
using glib_handle::GHashTablePtr;
using glib_handle::GObjectList;
using glib_handle::GRef;
using value_ptr = glib_handle::GOwned<SecretValue, secret_value_unref>;

sys::Error from_gerror(const ErrorSlot& e, const char* fallback) {
  return sys::error(e.message() ? e.message() : fallback);
}

// The table frees its keys and values with g_free, so it must get its own g_strdup copies; the
// strings inside `attrs` belong to the map.
GHashTablePtr to_table(const Attributes& attrs) {
  GHashTablePtr t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  for (const auto& [k, v] : attrs) g_hash_table_insert(t.get(), g_strdup(k.c_str()), g_strdup(v.c_str()));
  return t;
}

// Unlocks `object` (an item or collection) through the service if locked.
sys::Result<void> unlock(SecretService* service, gpointer object) {
  // A one-node list on the stack is enough for the call, so there is no input list to free.
  GList objects{object, nullptr, nullptr};
  GList* unlocked = nullptr;
  ErrorSlot err;
  secret_service_unlock_sync(service, &objects, nullptr, &unlocked, err.out());
  // The temporary GObjectList takes over the returned list and releases it within this statement,
  // ahead of both error returns. An empty list without an error counts as a failure too.
  const bool ok = GObjectList(unlocked) != nullptr;
  if (err) return from_gerror(err, "unlock failed");
  if (!ok) return sys::error("the Secret Service did not unlock the item");
  return {};
}

}  // namespace

struct Item::Impl {
  // Shared with the Service that produced the item; unlock() needs it later.
  GRef<SecretService> service;
  GRef<SecretItem> item;
};

struct Service::Impl {
  GRef<SecretService> service;
};

void init_types() {
  // The braced list is evaluated first, so all these types are registered before the first class
  // is initialised. Taking a class reference runs the initialisation; the reference itself is not
  // needed and goes at once.
  for (GType t : {G_TYPE_TASK, G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY, SECRET_TYPE_SERVICE, SECRET_TYPE_COLLECTION,
                  SECRET_TYPE_ITEM, SECRET_TYPE_PROMPT})
    g_type_class_unref(g_type_class_ref(t));
}

sys::Result<Service> Service::open() {
  ErrorSlot err;
  // A private proxy, not the process-wide shared one, so every operation
  // opens its own session.
  SecretService* raw =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, err.out());
  if (!raw) return from_gerror(err, "the Secret Service could not be reached");
  auto impl = std::make_shared<Impl>();
  // Adopted before the algorithm check, so that a refused session also drops the proxy on return.
  impl->service = GRef<SecretService>::adopt(raw);
  const gchar* algo = secret_service_get_session_algorithms(raw);
  // The null test must come first, since a string_view cannot be built from null.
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
  ErrorSlot err;
  GObjectList found(secret_service_search_sync(
      m->service.get(), nullptr, table.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      err.out()));
  // Tests the error, not the list: GLib's empty list is NULL, so a search without matches succeeds
  // with an empty vector.
  if (err) return from_gerror(err, "the Secret Service search failed");
  std::vector<Item> items;
  for (GList* l = found.get(); l; l = l->next) {
    auto impl = std::make_shared<Item::Impl>();
    impl->service = m->service;
    // `found` releases its references on return, so each Item takes one of its own.
    impl->item = GRef<SecretItem>::ref(SECRET_ITEM(l->data));
    items.emplace_back(std::move(impl));
  }
  return items;
}

sys::Result<Item> Service::create_item(const std::string& alias, const std::string& label, const Attributes& attrs,
                                       std::string_view bytes, const std::string& content_type) {
  ErrorSlot err;
  auto coll = GRef<SecretCollection>::adopt(
      secret_collection_for_alias_sync(m->service.get(), alias.c_str(), SECRET_COLLECTION_NONE, nullptr, err.out()));
  if (err) return from_gerror(err, "the collection could not be opened");
  // NULL without an error means that the alias points to no collection.
  if (!coll) return sys::error("the Secret Service has no collection named " + alias);
  if (secret_collection_get_locked(coll.get())) {
    if (auto u = unlock(m->service.get(), coll.get()); !u) return sys::error(u.error());
  }
  auto table = to_table(attrs);
  // The explicit length keeps NUL bytes in the secret and lets `bytes` come without a terminator.
  value_ptr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), content_type.c_str()));
  // A NULL schema: the item gets exactly `attrs`.
  SecretItem* item = secret_item_create_sync(coll.get(), nullptr, table.get(), label.c_str(), value.get(),
                                             SECRET_ITEM_CREATE_REPLACE, nullptr, err.out());
  if (!item) return from_gerror(err, "the item could not be created");
  auto impl = std::make_shared<Item::Impl>();
  impl->service = m->service;
  impl->item = GRef<SecretItem>::adopt(item);
  return Item(std::move(impl));
}

sys::Result<std::string> Item::secret() const {
  SecretItem* item = m->item.get();
  if (secret_item_get_locked(item)) {
    if (auto u = unlock(m->service.get(), item); !u) return sys::error(u.error());
  }
  // NULL while no secret is loaded. Items from search() normally have theirs, so the extra call to
  // the service is made only when needed.
  value_ptr value(secret_item_get_secret(item));
  if (!value) {
    ErrorSlot err;
    if (!secret_item_load_secret_sync(item, nullptr, err.out()))
      return from_gerror(err, "the secret could not be read");
    value.reset(secret_item_get_secret(item));
  }
  // A load that reports no error may still leave no value.
  if (!value) return sys::error("the item is locked");
  gsize len = 0;
  const gchar* data = secret_value_get(value.get(), &len);
  // Built from pointer and length, so the bytes 'a', 0, 'b' give a string of size 3 rather than 1.
  return std::string(data ? data : "", data ? len : 0);
}

sys::Result<void> Item::set_secret(std::string_view bytes, const std::string& content_type) {
  SecretItem* item = m->item.get();
  if (secret_item_get_locked(item)) {
    if (auto u = unlock(m->service.get(), item); !u) return u;
  }
  value_ptr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), content_type.c_str()));
  ErrorSlot err;
  if (!secret_item_set_secret_sync(item, value.get(), nullptr, err.out())) {
    return from_gerror(err, "the secret could not be written");
  }
  return {};
}

sys::Result<void> Item::remove() {
  ErrorSlot err;
  if (!secret_item_delete_sync(m->item.get(), nullptr, err.out()))
    return from_gerror(err, "the item could not be deleted");
  return {};
}

Attributes Item::attributes() const {
  Attributes out;
  // The table is ours to release; its strings are copied into `out` before it goes.
  GHashTablePtr t(secret_item_get_attributes(m->item.get()));
  if (!t) return out;
  GHashTableIter it;
  gpointer k, v;
  g_hash_table_iter_init(&it, t.get());
  while (g_hash_table_iter_next(&it, &k, &v)) out.emplace(static_cast<const char*>(k), static_cast<const char*>(v));
  return out;
}

std::string Item::label() const {
  GChars l(secret_item_get_label(m->item.get()));
  return l ? l.get() : "";
}

}  // namespace secret
