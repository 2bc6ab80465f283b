"""The window and webview getters against what the X server and the window
manager report for the same window; the maximise and devtools toggles;
getters that name another window by label."""

import os
import subprocess

import fwkit
from fwkit import driver, harness
from driver import MAXIMIZED

GETTERS = ["inner_position", "inner_size", "outer_position", "outer_size", "is_maximized", "is_focused", "title"]


def absolute_geometry(wid):
    """(x, y, width, height) of the client window on the root window, from
    xwininfo (xdotool's getwindowgeometry counts the frame in twice)."""
    r = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True, check=True)
    v = {}
    for line in r.stdout.splitlines():
        k, _, val = line.strip().partition(":")
        v[k] = val.strip()
    return (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]), int(v["Width"]), int(v["Height"]))


def x_view(wid):
    """The same facts as the X server and openbox see them."""
    x, y, w, h = absolute_geometry(wid)
    left, right, top, bottom = driver.frame_extents(wid) or (0, 0, 0, 0)
    return {
        "inner_position": {"x": x, "y": y},
        "inner_size": {"width": w, "height": h},
        "outer_position": {"x": x - left, "y": y - top},
        "outer_size": {"width": w + left + right, "height": h + top + bottom},
        "is_maximized": MAXIMIZED <= harness.window_states(wid),
        "is_focused": driver.active_window() == wid,
        "title": harness.window_title(wid),
    }


class Windows(harness.ShellTest):
    def setUp(self):
        super().setUp()
        self.d = driver.Driver(self.platform)

    def getters(self, page, label=None):
        args = {} if label is None else {"label": label}
        code = "const o = {}; for (const g of %s) { const r = await zcall('plugin:window|' + g, %s);" \
               " if (!r.ok) throw new Error(g + ': ' + r.error); o[g] = r.value; } return o;"
        return self.d.run(page, code % (fwkit.json.dumps(GETTERS), fwkit.json.dumps(args)))

    def assert_agree(self, page, wid, label=None):
        """Page and X agree; the window manager may still be settling, so wait
        until both views are the same (or time out with both shown)."""
        last = {}

        def same():
            last["page"], last["x"] = self.getters(page, label), x_view(wid)
            return last["page"] == last["x"]
        try:
            harness.wait_until(same, timeout=10, what="getters to agree with X")
        except TimeoutError:
            self.assertEqual(last["page"], last["x"])
        return last["page"]

    def value(self, page, cmd, args=None):
        r = self.d.call(page, cmd, args)
        self.assertTrue(r["ok"], (cmd, r))
        return r["value"]

    def test_getters_agree_with_x_and_the_maximise_toggle(self):
        sh = self.start_shell()
        wid = driver.window_by_title(sh, "Pelvar — Sorvel")
        subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(wid), what="opens maximized")
        v = self.assert_agree("main", wid)
        self.assertTrue(v["is_maximized"] and v["is_focused"])
        # The web view fills the client area.
        self.assertEqual(self.value("main", "plugin:webview|webview_size"), v["inner_size"])
        self.assertEqual(self.value("main", "plugin:webview|webview_position"), {"x": 0, "y": 0})

        self.assertIsNone(self.value("main", "plugin:window|internal_toggle_maximize"))
        harness.wait_until(lambda: not (MAXIMIZED & harness.window_states(wid)), what="restored")
        v = self.assert_agree("main", wid)
        self.assertFalse(v["is_maximized"])
        self.assertEqual(v["inner_size"], {"width": 1280, "height": 800})
        self.assertEqual(self.d.inner_size("main"), (1280, 800))

        self.assertIsNone(self.value("main", "plugin:window|internal_toggle_maximize"))
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(wid), what="maximized again")
        self.assertTrue(self.assert_agree("main", wid)["is_maximized"])

    def test_getters_for_another_window_by_label(self):
        sh = self.start_shell()
        main = driver.window_by_title(sh, "Pelvar — Sorvel")
        r = self.d.call("main", "zelto_open_window", {"url": "https://app.zelto.io/app/x?d=a", "label": "private-a",
                                                      "title": "Window A", "width": 700, "height": 500})
        self.assertEqual(r, {"ok": True, "value": None})
        self.assertEqual(self.d.run("a", "return location.pathname"), "/app/x")
        a = driver.window_by_title(sh, "Window A")
        subprocess.run(["xdotool", "windowactivate", "--sync", str(a)], check=False)
        # The main page asks about window A; window A asks about main.
        v = self.assert_agree("main", a, label="private-a")
        self.assertEqual(v["inner_size"], {"width": 700, "height": 500})
        self.assertFalse(v["is_maximized"])
        self.assertEqual(self.assert_agree("a", main, label="main")["title"], "Pelvar — Sorvel")
        self.assertEqual(self.value("main", "plugin:webview|webview_size", {"label": "private-a"}),
                         {"width": 700, "height": 500})
        self.assertEqual(self.value("main", "plugin:window|get_all_windows"), ["main", "private-a"])
        self.assertEqual(self.d.call("main", "plugin:window|title", {"label": "private-zz"}),
                         {"ok": False, "error": "no window labelled private-zz"})
        # The toggle by label acts on that window only.
        self.assertIsNone(self.value("main", "plugin:window|internal_toggle_maximize", {"label": "private-a"}))
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(a), what="window A maximized")
        self.assertTrue(MAXIMIZED <= harness.window_states(main))
        self.assertIs(self.value("main", "plugin:window|is_maximized", {"label": "private-a"}), True)

    def test_devtools_toggle_opens_and_closes_the_inspector(self):
        # The inspector docks inside the window: what the window shows tells
        # whether it is open.
        sh = self.start_shell()
        main = driver.window_by_title(sh, "Pelvar — Sorvel")
        self.assertEqual(self.d.run("main", "document.body.style.background = '#fff'; return 1"), 1)

        def shown():
            return subprocess.run([os.environ["ZELTO_XTOOL"], "hash", str(main)], capture_output=True, text=True,
                                  check=True).stdout.strip()
        # The page alone, once it has settled.
        plain = harness.wait_until(lambda: (lambda a: a if a == shown() else None)(shown()), what="a still page")
        for _ in range(2):
            self.assertIsNone(self.value("main", "plugin:webview|internal_toggle_devtools"))
            harness.wait_until(lambda: shown() != plain, what="the inspector shown")
            self.assertIsNone(self.value("main", "plugin:webview|internal_toggle_devtools"))
            harness.wait_until(lambda: shown() == plain, what="the inspector gone")
        self.assertEqual(driver.visible_windows(sh), [main])

    def test_window_functions_answer_like_their_commands(self):
        sh = self.start_shell()
        driver.window_by_title(sh, "Pelvar — Sorvel")
        self.assertEqual(self.d.call("main", "zelto_open_window", {"url": "https://app.zelto.io/game/x?d=game"}),
                         {"ok": True, "value": None})
        self.assertEqual(self.d.run("game", "return location.pathname"), "/game/x")

        def run(page, label=None):
            """The table's answers, once the window manager has settled (a
            getter may answer between two moves of a window that is still
            being placed)."""
            last = {}

            def agree():
                last["v"] = self.d.run(page, WINDOW_FUNCTIONS_JS % (fwkit.json.dumps(label),
                                                                    fwkit.json.dumps(FUNCTIONS)))
                return all(c[3] == c[4] for c in last["v"]["calls"])
            try:
                harness.wait_until(agree, timeout=10, what="function and command answers to agree")
            except TimeoutError:
                pass  # the assertions show the difference
            return last["v"]

        def refused(cmd):
            return {"ok": False, "error": "command plugin:window|%s is not allowed here" % cmd}

        main = run("main")
        self.assertEqual(main["label"], "main")
        for fn, cmd, _, by_function, by_command in main["calls"]:
            with self.subTest(page="main", function=fn):
                self.assertEqual(by_function, by_command)
                self.assertEqual(by_function["ok"], cmd in GETTERS or cmd.startswith("is_"))
                if not by_function["ok"]:
                    self.assertEqual(by_function, refused(cmd))
        self.assertEqual(next(c[3] for c in main["calls"] if c[0] == "title"), {"ok": True, "value": "Pelvar — Sorvel"})
        # The one admitted action, by function: it acts like its command.
        wid = driver.window_by_title(sh, "Pelvar — Sorvel")
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(wid), what="opens maximized")
        self.assertEqual(self.d.run("main", "return await __ZELTO_SHELL__.window.current().toggleMaximize();"), None)
        harness.wait_until(lambda: not (MAXIMIZED & harness.window_states(wid)), what="restored by the function")

        # A handle by label speaks for that window; an unknown label is an error.
        other = run("main", "zelto-game")
        self.assertEqual(other["label"], "zelto-game")
        for fn, _, _, by_function, by_command in other["calls"]:
            with self.subTest(page="main", window="zelto-game", function=fn):
                self.assertEqual(by_function, by_command)
        nobody = run("main", "nobody")
        self.assertEqual(nobody["calls"][0][3], {"ok": False, "error": "no window labelled nobody"})

        # The game window may call none of them, its own window included.
        game = run("game")
        self.assertEqual(game["label"], "zelto-game")
        for fn, cmd, _, by_function, by_command in game["calls"]:
            with self.subTest(page="game", function=fn):
                self.assertEqual(by_function, refused(cmd))
                self.assertEqual(by_command, refused(cmd))
        self.assertEqual(self.d.call("main", "plugin:window|get_all_windows")["value"], ["main", "zelto-game"])


# (function, command, argument or None): every window function but the
# maximise toggle, which changes the window and is tried on its own.
FUNCTIONS = [
    ("innerSize", "inner_size", None), ("outerSize", "outer_size", None),
    ("setSize", "set_size", {"width": 800, "height": 600}),
    ("innerPosition", "inner_position", None), ("outerPosition", "outer_position", None),
    ("setPosition", "set_position", {"x": 1, "y": 2}),
    ("title", "title", None), ("setTitle", "set_title", "renamed"),
    ("isMaximized", "is_maximized", None), ("maximize", "maximize", None), ("unmaximize", "unmaximize", None),
    ("isMinimized", "is_minimized", None), ("minimize", "minimize", None),
    ("isVisible", "is_visible", None), ("show", "show", None), ("hide", "hide", None),
    ("isFocused", "is_focused", None), ("setFocus", "set_focus", None),
    ("close", "close", None),
]

# Calls each window function of the current window (label null) or of the
# window by label, then its command by invoke; answers the label and
# [function, command, argument, by function, by command] per row.
WINDOW_FUNCTIONS_JS = r"""
const label = %s;
const W = __ZELTO_SHELL__.window;
const h = label === null ? W.current() : W.get(label);
const wrap = async (f) => { try { return {ok: true, value: await f()}; } catch (e) { return {ok: false, error: e}; } };
const calls = [];
for (const [fn, cmd, arg] of %s) {
  const byFunction = await wrap(() => arg === null ? h[fn]() : h[fn](arg));
  const args = arg === null ? {} : {value: arg};
  if (label !== null) args.label = label;
  calls.push([fn, cmd, arg, byFunction, await zcall('plugin:window|' + cmd, args)]);
}
return {label: h.label, calls: calls};
"""

if __name__ == "__main__":
    harness.main()
