// The framework's own commands ("plugin:NAME|COMMAND"), as a table of
// plugin -> command -> handler.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desk/args.h"
#include "desk/invoke.h"
#include "sys/result.h"

namespace desk {

// Runs on the main thread inside the bridge call; the result is the answer.
using FrameworkHandler = std::function<sys::Result<nlohmann::json>(App&, Invoke&)>;

class FrameworkCommands {
 public:
  void add(std::string plugin, std::string command, FrameworkHandler handler);
  // `full_name` is "plugin:" + plugin + "|" + command; nullptr when unknown.
  const FrameworkHandler* find(std::string_view full_name) const;

 private:
  std::map<std::string, std::map<std::string, FrameworkHandler, std::less<>>, std::less<>> m_plugins;
};

// The commands that have a handler: those of the nine default sets.
FrameworkCommands default_framework_commands();

// One per plugin file (plugin_*.cpp).
void register_app_commands(FrameworkCommands& t);
void register_path_commands(FrameworkCommands& t);
void register_image_commands(FrameworkCommands& t);
void register_resources_commands(FrameworkCommands& t);
void register_webview_commands(FrameworkCommands& t);
void register_window_commands(FrameworkCommands& t);
void register_menu_tray_commands(FrameworkCommands& t);

// Event names: letters, digits, '-', '/', ':' and '_', at least one.
bool is_valid_event_name(std::string_view name);

}  // namespace desk
