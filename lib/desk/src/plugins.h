// The framework's own commands ("plugin:NAME|COMMAND"), as a table of
// plugin -> command -> handler.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// The commands that have a handler: the app plugin's getters and the event
// plugin.
FrameworkCommands default_framework_commands();

// "invalid argument KEY for command NAME: REASON"
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// Event names: letters, digits, '-', '/', ':' and '_', at least one.
bool is_valid_event_name(std::string_view name);

}  // namespace desk
