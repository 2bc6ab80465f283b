// Objects held for pages by id, and the resources plugin that drops them.
#include "document_hooks.h"
#include "impl.h"
#include "plugin_args.h"
#include "resources.h"

namespace desk {

using nlohmann::json;

sys::Result<uint64_t> ResourceTable::add(const void* owner, std::shared_ptr<Resource> r) {
  Held& h = m_owners[owner];
  size_t size = r->byte_size();
  if (h.items.size() >= max_per_owner)
    return sys::error("too many resources are held (at most " + std::to_string(max_per_owner) + "); close some first");
  if (size > max_bytes_per_owner - h.bytes)
    return sys::error("held resources would exceed " + std::to_string(max_bytes_per_owner >> 20) +
                      " MiB; close some first");
  uint64_t id = m_next++;
  h.items.emplace(id, std::move(r));
  h.bytes += size;
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(const void* owner, uint64_t id) const {
  auto o = m_owners.find(owner);
  if (o == m_owners.end()) return nullptr;
  auto it = o->second.items.find(id);
  return it == o->second.items.end() ? nullptr : it->second;
}

bool ResourceTable::close(const void* owner, uint64_t id) {
  auto o = m_owners.find(owner);
  if (o == m_owners.end()) return false;
  auto it = o->second.items.find(id);
  if (it == o->second.items.end()) return false;
  o->second.bytes -= it->second->byte_size();
  o->second.items.erase(it);
  if (o->second.items.empty()) m_owners.erase(o);
  return true;
}

void ResourceTable::drop_owner(const void* owner) { m_owners.erase(owner); }

size_t ResourceTable::count(const void* owner) const {
  auto o = m_owners.find(owner);
  return o == m_owners.end() ? 0 : o->second.items.size();
}

namespace {

using Hook = std::function<void()>;

void commit_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  try {
    (*static_cast<Hook*>(data))();
  } catch (...) {}
}

void free_hook_cb(gpointer data, GClosure*) { delete static_cast<Hook*>(data); }

// Kept by the application; callbacks hold it weakly, so one that fires while
// the application goes away does nothing.
struct ResourceState {
  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();
};

}  // namespace

void on_document_end(Window& w, const char* key, std::function<void()> fn) {
  if (!w.is_open()) return;
  WebKitWebView* wv = w.impl().webview.get();
  if (g_object_get_data(G_OBJECT(wv), key)) return;
  g_object_set_data(G_OBJECT(wv), key, GINT_TO_POINTER(1));
  g_signal_connect_data(wv, "load-changed", G_CALLBACK(commit_cb), new Hook(fn), free_hook_cb, GConnectFlags(0));
  w.add_listener(WindowEvent::destroyed, std::move(fn));
}

ResourceTable& resource_table(App& app, Window& w) {
  auto& state = app.manage<ResourceState>();
  std::weak_ptr<ResourceTable> weak = state.table;
  const void* owner = &w;
  on_document_end(w, "desk-resources", [weak, owner] {
    if (auto t = weak.lock()) t->drop_owner(owner);
  });
  return *state.table;
}

void register_resources_commands(FrameworkCommands& t) {
  t.add("resources", "close", [](App& app, Invoke& inv) -> sys::Result<json> {
    PluginArgs a(inv);
    auto rid = a.unsigned_int("rid");
    if (!rid) return sys::error(rid.error());
    auto w = inv.window.lock();
    if (!w || !resource_table(app, *w).close(w.get(), *rid))
      return sys::error("no resource with id " + std::to_string(*rid));
    return json(nullptr);
  });
}

}  // namespace desk
