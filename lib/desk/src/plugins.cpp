#include "plugins.h"

#include "impl.h"

namespace desk {

using nlohmann::json;

void FrameworkCommands::add(std::string plugin, std::string command, FrameworkHandler handler) {
  m_plugins[std::move(plugin)][std::move(command)] = std::move(handler);
}

const FrameworkHandler* FrameworkCommands::find(std::string_view full_name) const {
  constexpr std::string_view prefix = "plugin:";
  if (full_name.substr(0, prefix.size()) != prefix) return nullptr;
  auto rest = full_name.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return nullptr;
  auto p = m_plugins.find(rest.substr(0, bar));
  if (p == m_plugins.end()) return nullptr;
  auto c = p->second.find(rest.substr(bar + 1));
  return c == p->second.end() ? nullptr : &c->second;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

// Reads the call's arguments by the bridge's rules: a raw byte body and a
// missing or mistyped member are refused with the bridge's texts.
// The event plugin's arguments, on the bridge's common reader.
class EventArgs : public desk::Args {
 public:
  explicit EventArgs(const Invoke& inv) : Args(inv) {}

  sys::Result<std::string> event_name(const char* key) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    if (!*m) return sys::error(error(key, "required"));
    if (!(*m)->is_string()) return sys::error(error(key, "expected a string"));
    auto s = (*m)->get<std::string>();
    if (!is_valid_event_name(s))
      return sys::error(error(key, "event names hold only letters, digits, '-', '/', ':' and '_'"));
    return s;
  }

  sys::Result<uint64_t> id(const char* key) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    if (!*m) return sys::error(error(key, "required"));
    if (!(*m)->is_number_unsigned()) return sys::error(error(key, "expected a non-negative integer"));
    return (*m)->get<uint64_t>();
  }

  // Optional; JSON null when absent.
  sys::Result<json> payload(const char* key) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    return *m ? **m : json(nullptr);
  }

  // A window label as a string, or an object with a string member "label".
  sys::Result<std::string> target(const char* key) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    if (!*m) return sys::error(error(key, "required"));
    const json& t = **m;
    if (t.is_string()) return t.get<std::string>();
    if (t.is_object()) {
      auto it = t.find("label");
      if (it != t.end() && it->is_string()) return it->get<std::string>();
    }
    return sys::error(error(key, "expected a window label"));
  }
};

sys::Result<json> listen(App&, Invoke& inv) {
  EventArgs a(inv);
  auto event = a.event_name("event");
  if (!event) return sys::error(event.error());
  auto id = a.id("handler");
  if (!id) return sys::error(id.error());
  if (auto w = inv.window.lock()) w->impl().page_listeners[*event].insert(*id);
  return json(*id);
}

sys::Result<json> unlisten(App&, Invoke& inv) {
  EventArgs a(inv);
  auto event = a.event_name("event");
  if (!event) return sys::error(event.error());
  auto id = a.id("eventId");
  if (!id) return sys::error(id.error());
  if (auto w = inv.window.lock()) {
    auto& map = w->impl().page_listeners;
    auto it = map.find(*event);
    if (it != map.end()) {
      it->second.erase(*id);
      if (it->second.empty()) map.erase(it);
    }
  }
  return json(nullptr);
}

sys::Result<json> emit(App& app, Invoke& inv) {
  EventArgs a(inv);
  auto event = a.event_name("event");
  if (!event) return sys::error(event.error());
  auto payload = a.payload("payload");
  if (!payload) return sys::error(payload.error());
  app.emit_all(*event, *payload);
  return json(nullptr);
}

sys::Result<json> emit_to(App& app, Invoke& inv) {
  EventArgs a(inv);
  auto target = a.target("target");
  if (!target) return sys::error(target.error());
  auto event = a.event_name("event");
  if (!event) return sys::error(event.error());
  auto payload = a.payload("payload");
  if (!payload) return sys::error(payload.error());
  app.emit_to(*target, *event, *payload);
  return json(nullptr);
}

}  // namespace

FrameworkCommands default_framework_commands() {
  FrameworkCommands t;
  register_app_commands(t);
  register_path_commands(t);
  register_image_commands(t);
  register_resources_commands(t);
  register_webview_commands(t);
  register_window_commands(t);
  register_menu_tray_commands(t);
  t.add("event", "listen", listen);
  t.add("event", "unlisten", unlisten);
  t.add("event", "emit", emit);
  t.add("event", "emit_to", emit_to);
  return t;
}

}  // namespace desk
