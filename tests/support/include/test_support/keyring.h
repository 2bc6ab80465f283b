// What the session's keyring stores, read with its own tool.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_support/child.h"

namespace test_support {

// Attributes of every item that secret-tool finds for `service`, as the
// daemon stores them (secret-tool prints them on standard error).
inline std::vector<std::map<std::string, std::string>> stored_attributes(const std::string& service) {
  Child tool({"secret-tool", "search", "--all", "service", service}, {}, {}, true);
  std::vector<std::map<std::string, std::string>> items;
  while (auto l = tool.read_line()) {
    const std::string& line = *l;
    if (!line.empty() && line[0] == '[') items.emplace_back();
    const std::string prefix = "attribute.";
    if (line.rfind(prefix, 0) == 0 && !items.empty()) {
      auto eq = line.find(" = ");
      items.back()[line.substr(prefix.size(), eq - prefix.size())] = line.substr(eq + 3);
    }
  }
  tool.wait();
  return items;
}

// The attributes without the generic schema that gnome-keyring adds itself
// to items created without one.
inline std::map<std::string, std::string> without_generic_schema(std::map<std::string, std::string> a) {
  if (auto it = a.find("xdg:schema"); it != a.end() && it->second == "org.freedesktop.Secret.Generic") a.erase(it);
  return a;
}

}  // namespace test_support
