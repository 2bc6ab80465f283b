// The application context: identity, window icon, the embedded placeholder
// page and the access table, all built from constants compiled in.
// Everything here may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desk/access.h"

namespace zelto::config {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;     // "" when none
  std::string build_metadata;  // "" when none
  bool operator==(const SemVer&) const = default;
};
// "MAJOR.MINOR.PATCH[-PRE][+BUILD]", numbers without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

struct Identity {
  std::string product_name;
  std::string package_name;
  std::string version_text;
  SemVer version;
  std::string identifier;
  std::string author;
  std::string description;
};
Identity build_identity();

// The shell's own commands, sorted by name.
std::span<const std::string_view> own_commands();
// An allow and a deny permission per own command; no default set.
desk::PermissionManifest own_manifest();
// The one rule: which labels and origins get the core default set and every
// own command.
desk::AccessRule access_rule();
// Resolves the rule over the framework's manifests and the own one. A
// failure cannot happen with the built-in data; should it, the process
// prints it on standard error and aborts.
desk::AccessTable build_access_table();

// Default window icon: 32 x 32, RGBA, 8 bits per channel, alpha not
// premultiplied, rows from the top.
inline constexpr int window_icon_size = 32;
inline constexpr size_t window_icon_bytes = 32 * 32 * 4;
const uint8_t* window_icon_rgba();

// The one embedded asset, brotli-compressed.
inline constexpr std::string_view placeholder_path = "/index.html";
inline constexpr std::string_view placeholder_mime = "text/html";
std::string_view placeholder_index_br();

struct AppContext {
  Identity identity;
  const uint8_t* icon_rgba = nullptr;  // window_icon_bytes long
  std::string_view asset_path;         // "/index.html"
  std::string_view asset_mime;
  std::string_view asset_br;  // brotli-compressed body
  desk::AccessTable access;
};
AppContext build_app_context();

}  // namespace zelto::config
