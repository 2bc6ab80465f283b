// The framework's own permission manifests. Each plugin's commands are split
// into those its default set allows (read-only getters and harmless calls)
// and the rest, which an application must grant one by one.
#include <initializer_list>

#include "desk/access.h"

namespace desk {

namespace {

// Neither the views nor the initializer lists own their elements. The rows stay valid because
// k_plugins is initialised at namespace scope, which gives the lists' arrays the same lifetime as
// the table.
struct PluginData {
  std::string_view name;
  // Commands whose allow permission also enters the plugin's default set.
  std::initializer_list<std::string_view> defaults;
  // Commands that get the same pair of permissions but stay out of the default set.
  std::initializer_list<std::string_view> others;
};

// clang-format off
const PluginData k_plugins[] = {
  {"app",
   {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
    "supports_multiple_windows", "version"},
   {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
    "set_app_theme", "set_dock_visibility"}},
  {"event", {"emit", "emit_to", "listen", "unlisten"}, {}},
  {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
  {"menu",
   {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text"},
   {}},
  {"path",
   {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
   {}},
  {"resources", {"close"}, {}},
  {"tray",
   {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
    "set_visible"},
   {}},
  {"webview",
   {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
   {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
  {"window",
   {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
   {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
    "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
    "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
    "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}},
};
// clang-format on

void add_pair(PermissionManifest& m, std::string_view command) {
  std::string c(command);
  // The ids are built from the command alone, without its plugin. "new" in image, menu and tray
  // therefore yields the same ids, and only the manifest holding them tells them apart.
  std::string allow = allow_permission_id(command), deny = deny_permission_id(command);
  // Each permission covers exactly one command: the first lists it as allowed with nothing denied,
  // the second the other way round.
  m.permissions.emplace(allow, CommandPermission{allow, {c}, {}});
  m.permissions.emplace(deny, CommandPermission{deny, {}, {c}});
}

}  // namespace

// Returns the "core" manifest first, then one for each row of k_plugins in table order.
std::vector<PermissionManifest> builtin_manifests() {
  std::vector<PermissionManifest> out;
  PermissionManifest core;
  core.name = "core";
  // Core has no commands of its own; its default set refers to the default sets of the plugins.
  // The list is written by hand, so a row added to k_plugins joins the core defaults only if it is
  // named here too.
  core.default_set = PermissionSet{
      "default",
      "",
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
       "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}};
  out.push_back(std::move(core));
  for (const auto& p : k_plugins) {
    PermissionManifest m;
    // The prefixed name has to match the core list above: "core:window" with its set "default" is
    // what "core:window:default" refers to. The plugin field keeps the bare "window".
    m.name = "core:" + std::string(p.name);
    m.plugin = std::string(p.name);
    PermissionSet set{"default", "", {}};
    // The app row has 8 defaults and 7 others, so add_pair runs 15 times while the default set
    // receives 8 ids.
    for (auto c : p.defaults) {
      add_pair(m, c);
      // Only the allow id goes in. A deny permission is in no default set, so it has to be named
      // explicitly to take effect.
      set.permissions.push_back(allow_permission_id(c));
    }
    // For a row with an empty second list, such as event or path, this does nothing and the
    // default set covers the whole plugin.
    for (auto c : p.others) add_pair(m, c);
    m.default_set = std::move(set);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace desk
