"""Every one of the 92 framework commands from a real page: answered (a value
or the command's own error text) from the main window on the panel host,
and refused by the access table, every one, from a "zelto-game" window."""

import os

import fwkit
from fwkit import driver, harness


class Commands(harness.ShellTest):
    def setUp(self):
        super().setUp()
        self.d = driver.Driver(self.platform)
        self.image = os.path.join(self.root, "pic.png")
        with open(self.image, "wb") as f:
            f.write(fwkit.PNG)

    def test_every_command_answers_on_the_panel_host(self):
        sh = self.start_shell()
        self.assertEqual(self.d.run("main", "return location.href"), harness.PANEL_URL)
        calls = fwkit.all_commands(self.image)
        out = fwkit.run_all(self.d, "main", calls)
        self.assertEqual(len(out), 92)
        for name, _ in calls:
            r = out[name]
            with self.subTest(name=name):
                self.assertIn("ok", r)
                if not r["ok"]:
                    self.assertIsInstance(r["error"], str)
                    for bad in ("HUNG", "is not allowed here", "not found", "was dropped", "invalid argument"):
                        self.assertNotIn(bad, r["error"])

        def value(name):
            r = out[name]
            self.assertTrue(r["ok"], (name, r))
            return r["value"]

        def error(name):
            r = out[name]
            self.assertFalse(r["ok"], (name, r))
            return r["error"]

        # The application as Part of its identity, and a plain build.
        self.assertEqual(value("plugin:app|name"), "Zelto-sorvel")
        self.assertEqual(value("plugin:app|version"), "1.1.0")
        self.assertEqual(value("plugin:app|identifier"), "io.zelto.desktop.sorvel")
        self.assertIsNone(value("plugin:app|bundle_type"))
        self.assertIs(value("plugin:app|supports_multiple_windows"), True)
        self.assertRegex(value("plugin:app|framework_version"), r"^\d+\.\d+\.\d+$")
        for m in fwkit.MENU:
            self.assertEqual(error("plugin:menu|" + m), fwkit.MENUS)
        for t in fwkit.TRAY:
            self.assertEqual(error("plugin:tray|" + t), fwkit.TRAYS)
        self.assertEqual(error("plugin:window|activity_name"), "windows have no activity name on Linux")
        self.assertEqual(error("plugin:window|scene_identifier"), "windows have no scene identifier on Linux")

        # Images: the 2 x 2 pixels made, decoded and read from a file alike.
        rid = value("plugin:image|new")
        self.assertIsInstance(rid, int)
        self.assertIsInstance(value("plugin:image|from_bytes"), int)
        self.assertIsInstance(value("plugin:image|from_path"), int)
        self.assertEqual(value("plugin:image|rgba"), list(fwkit.PIXELS))
        self.assertEqual(value("plugin:image|size"), {"width": 2, "height": 2})
        self.assertIsNone(value("plugin:resources|close"))

        # Paths, and the website-data folder named by the identifier.
        self.assertEqual([value("plugin:path|" + n) for n in
                          ("basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve")],
                         ["b.txt", "/a", ".txt", True, "/a/b", "/b", "/a"])
        self.assertEqual(value("plugin:path|resolve_directory"),
                         os.path.join(sh.home, ".local", "share", "io.zelto.desktop.sorvel"))

        # One window with one web view; the test session's one screen.
        self.assertEqual(value("plugin:window|get_all_windows"), ["main"])
        self.assertEqual(value("plugin:webview|get_all_webviews"), [{"label": "main", "windowLabel": "main"}])
        self.assertEqual(value("plugin:window|title"), "Pelvar — Sorvel")
        self.assertEqual(value("plugin:window|theme"), "light")  # no settings portal in the session
        self.assertEqual(value("plugin:window|scale_factor"), 1)
        monitors = value("plugin:window|available_monitors")
        self.assertEqual(len(monitors), 1)
        mon = monitors[0]
        self.assertEqual(mon["size"], {"width": fwkit.SCREEN[0], "height": fwkit.SCREEN[1]})
        self.assertEqual(mon["position"], {"x": 0, "y": 0})
        self.assertEqual(mon["scaleFactor"], 1)
        self.assertEqual(value("plugin:window|current_monitor"), mon)
        self.assertEqual(value("plugin:window|monitor_from_point"), mon)
        self.assertIn(value("plugin:window|primary_monitor"), (mon, None))
        cur = value("plugin:window|cursor_position")
        self.assertTrue(0 <= cur["x"] < fwkit.SCREEN[0] and 0 <= cur["y"] < fwkit.SCREEN[1], cur)
        for flag, want in (("is_closable", True), ("is_decorated", True), ("is_enabled", True),
                           ("is_fullscreen", False), ("is_maximizable", True), ("is_minimizable", True),
                           ("is_minimized", False), ("is_resizable", True), ("is_visible", True),
                           ("is_always_on_top", False)):
            self.assertIs(value("plugin:window|" + flag), want, flag)
        # The calls left behind their effects: the devtools and the toggle.
        for name in ("plugin:webview|internal_toggle_devtools", "plugin:window|internal_toggle_maximize"):
            self.assertIsNone(value(name))

    def test_folders_and_bundle_type_follow_the_environment(self):
        sh = self.start_shell(env={"APPIMAGE": os.path.join(self.root, "Zelto-sorvel.AppImage")})
        self.assertEqual(self.d.call("main", "plugin:app|bundle_type"), {"ok": True, "value": "appimage"})
        ident = "io.zelto.desktop.sorvel"
        want = {
            "home": sh.home, "temp": sh.tmp,
            "data": sh.env["XDG_DATA_HOME"], "config": sh.env["XDG_CONFIG_HOME"], "cache": sh.env["XDG_CACHE_HOME"],
            "app_data": os.path.join(sh.env["XDG_DATA_HOME"], ident),
            "app_config": os.path.join(sh.env["XDG_CONFIG_HOME"], ident),
            "app_cache": os.path.join(sh.env["XDG_CACHE_HOME"], ident),
        }
        for name, path in want.items():
            with self.subTest(directory=name):
                self.assertEqual(self.d.call("main", "plugin:path|resolve_directory", {"directory": name}),
                                 {"ok": True, "value": path})
        self.assertEqual(self.d.call("main", "plugin:path|resolve_directory", {"directory": "app_config",
                                                                               "path": "x/y.json"}),
                         {"ok": True, "value": os.path.join(want["app_config"], "x", "y.json")})

    def test_every_command_is_refused_in_a_game_window(self):
        self.start_shell()
        d = self.d
        self.assertEqual(d.call("main", "zelto_open_window", {"url": "https://app.zelto.io/game/x?d=game"}),
                         {"ok": True, "value": None})
        self.assertEqual(d.run("game", "return location.pathname"), "/game/x")
        self.assertEqual(d.call("main", "plugin:window|get_all_windows")["value"], ["main", "zelto-game"])
        out = fwkit.run_all(d, "game", fwkit.all_commands(self.image))
        self.assertEqual(len(out), 92)
        for name, r in out.items():
            self.assertEqual(r, {"ok": False, "error": "command %s is not allowed here" % name})


if __name__ == "__main__":
    harness.main()
