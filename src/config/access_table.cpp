#include <array>
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "zelto/settings.h"

namespace zelto::config {

namespace {

// Three of these (vemba_*) belong to the platform's browser product and have
// no handler here: admitted, then refused by the bridge as unknown.
constexpr std::array<std::string_view, 30> k_own_commands = {
    "tts_available",
    "tts_speak",
    "tts_stop",
    "vemba_devtools",
    "vemba_private_window",
    "vemba_set_options",
    "zelto_app_ready",
    "zelto_gate_open",
    "zelto_gate_show",
    "zelto_open_app_window",
    "zelto_open_window",
    "zelto_rd_info",
    "zelto_rd_new_password",
    "zelto_rd_set_password",
    "zelto_rd_start",
    "zelto_signin_forget",
    "zelto_signin_forget_here",
    "zelto_signin_mint",
    "zelto_signin_share",
    "zelto_signin_state",
    "zelto_tolvan_begin",
    "zelto_tolvan_cancel",
    "zelto_tolvan_chunk",
    "zelto_tolvan_install",
    "zelto_tolvan_installed",
    "zelto_tolvan_launch",
    "zelto_update_begin",
    "zelto_update_chunk",
    "zelto_update_install",
    "zelto_window_ctl",
};

}  // namespace

std::span<const std::string_view> own_commands() { return k_own_commands; }

desk::PermissionManifest own_manifest() {
  desk::PermissionManifest m;
  m.name = "zelto-shell";
  for (auto c : k_own_commands) {
    std::string allow = desk::allow_permission_id(c), deny = desk::deny_permission_id(c);
    m.permissions.emplace(allow, desk::CommandPermission{allow, {std::string(c)}, {}});
    m.permissions.emplace(deny, desk::CommandPermission{deny, {}, {std::string(c)}});
  }
  return m;
}

desk::AccessRule access_rule() {
  desk::AccessRule r;
  r.windows = {"main", "zelto-battle-*", "private-*"};
  r.local = true;
  r.remote = {std::string("https://") + settings::app_host, std::string("https://") + settings::second_host,
              std::string("https://*.") + settings::domain};
  r.permissions.push_back("core:default");
  for (auto c : k_own_commands) r.permissions.push_back(desk::allow_permission_id(c));
  return r;
}

desk::AccessTable build_access_table() {
  auto t = desk::AccessTable::resolve(desk::builtin_manifests(), own_manifest(), {access_rule()});
  if (!t) {
    std::fprintf(stderr, "access table: %s\n", t.error().c_str());
    std::abort();
  }
  return std::move(*t);
}

}  // namespace zelto::config
