// Menus and tray icons need desktop services this shell does not use: every
// command of these plugins answers one plain error, so a page's call never
// hangs and never pretends to have done something.
#include "impl.h"

namespace desk {

using nlohmann::json;

namespace {

// Registers a fixed list of command names for the "menu" and "tray" plugins, all with handlers
// that only return an error. The two arrays are the data and register_menu_tray_commands walks
// them once, so adding a name to an array is enough to give that command its answer. The handlers
// keep no state and do not look at the app or the call.
constexpr const char* k_menu_commands[] = {"append",
                                           "create_default",
                                           "get",
                                           "insert",
                                           "is_checked",
                                           "is_enabled",
                                           "items",
                                           "new",
                                           "popup",
                                           "prepend",
                                           "remove",
                                           "remove_at",
                                           "set_accelerator",
                                           "set_as_app_menu",
                                           "set_as_help_menu_for_nsapp",
                                           "set_as_window_menu",
                                           "set_as_windows_menu_for_nsapp",
                                           "set_checked",
                                           "set_enabled",
                                           "set_icon",
                                           "set_text",
                                           "text"};

// Names such as "new" and "set_icon" are in both lists; the plugin name given to add keeps them
// apart.
constexpr const char* k_tray_commands[] = {"get_by_id",
                                           "new",
                                           "remove_by_id",
                                           "set_icon",
                                           "set_icon_as_template",
                                           "set_icon_with_as_template",
                                           "set_menu",
                                           "set_show_menu_on_left_click",
                                           "set_temp_dir_path",
                                           "set_title",
                                           "set_tooltip",
                                           "set_visible"};

// Kept at namespace scope so the handlers can use the texts without capturing anything.
constexpr char k_menus_unsupported[] = "menus are not supported by this shell";
constexpr char k_tray_unsupported[] = "tray icons are not supported by this shell";

}  // namespace

// Arguments are never read, so a call with missing or mistyped members gets the same text as a
// correct one. Each loop has its own lambda because the two plugins answer with different texts.
void register_menu_tray_commands(FrameworkCommands& t) {
  for (const char* c : k_menu_commands)
    t.add("menu", c, [](App&, Invoke&) -> sys::Result<json> { return sys::error(k_menus_unsupported); });
  for (const char* c : k_tray_commands)
    t.add("tray", c, [](App&, Invoke&) -> sys::Result<json> { return sys::error(k_tray_unsupported); });
}

}  // namespace desk
