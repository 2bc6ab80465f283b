"""Shared pieces of the framework command tests: the 92 commands of the
default sets with arguments a page would pass, a small PNG, and a page-side
runner that calls a list of commands with a time limit each."""

import json
import os
import struct
import zlib

import driver  # noqa: F401  (the step-by-step page driver)
import harness  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))

SCREEN = (1920, 1080)  # scripts/test-session's Xvfb screen
MENUS = "menus are not supported by this shell"
TRAYS = "tray icons are not supported by this shell"


def png(width, height, rgba):
    """A PNG of 8-bit RGBA pixels (bytes, rows from the top)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PIXELS = bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40])  # 2 x 2
PNG = png(2, 2, PIXELS)

MENU = ["append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
        "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"]
TRAY = ["get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"]
WINDOW = ["activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
          "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
          "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
          "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
          "title"]


def all_commands(image_path):
    """(full name, args) for each of the 92 commands, in an order where the
    image calls find the resource that `new` made (the page fills in "$rid")."""
    c = []
    app = {"name": {}, "version": {}, "identifier": {}, "bundle_type": {}, "supports_multiple_windows": {},
           "framework_version": {}, "register_listener": {"event": "exit-requested", "handler": 1},
           "remove_listener": {"event": "exit-requested", "handler": 1}}
    c += [("plugin:app|" + k, v) for k, v in app.items()]
    c += [("plugin:event|emit", {"event": "fw-all", "payload": 1}),
          ("plugin:event|emit_to", {"target": "main", "event": "fw-all", "payload": 2}),
          ("plugin:event|listen", {"event": "fw-x", "handler": 999}),
          ("plugin:event|unlisten", {"event": "fw-x", "eventId": 999})]
    c += [("plugin:image|new", {"rgba": list(PIXELS), "width": 2, "height": 2}),
          ("plugin:image|from_bytes", {"bytes": list(PNG)}),
          ("plugin:image|from_path", {"path": image_path}),
          ("plugin:image|rgba", {"rid": "$rid"}),
          ("plugin:image|size", {"rid": "$rid"}),
          ("plugin:resources|close", {"rid": "$rid"})]
    c += [("plugin:menu|" + m, {}) for m in MENU]
    c += [("plugin:tray|" + t, {}) for t in TRAY]
    c += [("plugin:path|basename", {"path": "/a/b.txt"}), ("plugin:path|dirname", {"path": "/a/b.txt"}),
          ("plugin:path|extname", {"path": "/a/b.txt"}), ("plugin:path|is_absolute", {"path": "/a"}),
          ("plugin:path|join", {"paths": ["/a", "b"]}), ("plugin:path|normalize", {"path": "/a/../b"}),
          ("plugin:path|resolve", {"paths": ["/a", "b", ".."]}),
          ("plugin:path|resolve_directory", {"directory": "app_data"})]
    c += [("plugin:webview|get_all_webviews", {}), ("plugin:webview|webview_position", {}),
          ("plugin:webview|webview_size", {}), ("plugin:webview|internal_toggle_devtools", {})]
    for w in WINDOW:
        c.append(("plugin:window|" + w, {"x": 10, "y": 10} if w == "monitor_from_point" else {}))
    assert len(c) == 92 and len({n for n, _ in c}) == 92
    return c


# Calls each command in turn, each with a time limit, and answers
# {name: {ok, value} | {ok: false, error}}. "$rid" stands for the id that
# image|new answered.
RUN_ALL_JS = r"""
const calls = %s;
const out = {};
let rid = null;
for (const [name, args0] of calls) {
  const args = JSON.parse(JSON.stringify(args0), (k, v) => v === '$rid' ? rid : v);
  const timer = new Promise(res => setTimeout(() => res({ok: false, error: 'HUNG'}), 5000));
  out[name] = await Promise.race([zcall(name, args), timer]);
  if (name === 'plugin:image|new' && out[name].ok) rid = out[name].value;
}
return out;
"""


def run_all(d, page, calls):
    return d.run(page, RUN_ALL_JS % json.dumps(calls), timeout=120)
