"""zelto_open_window with the real shell: defaults, the further window's
initialization script, label filtering and reuse, which labels may call
commands, sizes, titles, and the address refusals."""


import driver
import harness
from harness import APP, PANEL_URL

OK = {"ok": True, "value": None}
START = "https://app.zelto.io/app/sorvel?from=cli"  # the main window's own start address
REFUSED = {"ok": False, "error": "command zelto_window_ctl is not allowed here"}
ADMITTED = {"ok": False, "error": "zelto_window_ctl: unknown op"}


class FurtherWindows(harness.ShellTest):
    def setUp(self):
        super().setUp()
        self.d = driver.Driver(self.platform)
        self.sh = self.start_shell(args=[START])
        self.d.run("main", "return 1")
        self.main = driver.window_by_title(self.sh, "Pelvar — Sorvel")

    def open(self, page, url, **kw):
        return self.d.call(page, "zelto_open_window", dict(url=url, **kw))

    def open_new(self, url, **kw):
        """Opens a window from the main page; its X window id."""
        before = set(driver.visible_windows(self.sh))
        self.assertEqual(self.open("main", url, **kw), OK)
        new = harness.wait_until(lambda: set(driver.visible_windows(self.sh)) - before, what="a new window")
        self.assertEqual(len(new), 1)
        return new.pop()

    def test_default_window_script_and_reuse(self):
        d = self.d
        wid = self.open_new("https://app.zelto.io/game/one?d=game")
        self.assertEqual(harness.window_title(wid), "زلتو")
        harness.wait_until(lambda: harness.window_geometry(wid)[2:] == (1280, 800), what="1280x800")
        harness.wait_until(lambda: driver.active_window() == wid, what="new window focused")
        seen = d.run("game", """return {href: location.href, panel: window.__ZL_PANEL_URL,
            lang: typeof window.__ZL_BOOT_LANG, desktop: window.__ZELTO_DESKTOP__ === true,
            hasFocus: document.hasFocus()};""")
        # The panel address, not the main window's start address nor its own.
        self.assertEqual(seen, {"href": "https://app.zelto.io/game/one?d=game", "panel": PANEL_URL,
                                "lang": "undefined", "desktop": True, "hasFocus": True})
        self.assertEqual(d.run("main", "return [window.__ZL_PANEL_URL, typeof window.__ZL_BOOT_LANG]"),
                         [START, "string"])
        # "zelto-game" pages may call nothing, framework getters included.
        self.assertEqual(d.call("game", "zelto_window_ctl", {"op": "nope"}), REFUSED)
        self.assertEqual(d.call("game", "plugin:app|version"),
                         {"ok": False, "error": "command plugin:app|version is not allowed here"})

        # Same label again (after filtering): the window comes forward; no
        # second window and no navigation.
        self.assertEqual(d.call("main", "zelto_window_ctl", {"op": "front"}), OK)
        harness.wait_until(lambda: driver.active_window() == self.main, what="main focused")
        for label in (None, "zelto-game!", "\u0628\u0627\u0632\u06cc"):
            with self.subTest(label=label):
                kw = {"label": label} if label is not None else {}
                self.assertEqual(self.open("main", "https://app.zelto.io/game/two?d=two", width=500, **kw), OK)
                harness.wait_until(lambda: driver.active_window() == wid, what="existing window focused")
                self.assertEqual(sorted(driver.visible_windows(self.sh)), sorted([self.main, wid]))
                self.d.call("main", "zelto_window_ctl", {"op": "front"})
                harness.wait_until(lambda: driver.active_window() == self.main, what="main focused")
        self.assertEqual(self.platform.requests(APP, "/game/two"), [])
        self.assertEqual(d.run("game", "return location.href"), "https://app.zelto.io/game/one?d=game")
        self.assertEqual(harness.window_geometry(wid)[2:], (1280, 800))
        self.assertEqual(harness.window_title(wid), "زلتو")

        # The label "main" brings the main window forward and opens nothing.
        d.run("main", "return 1")
        self.assertEqual(d.call("game", "zelto_open_window", {"url": "https://app.zelto.io/x"}),
                         {"ok": False, "error": "command zelto_open_window is not allowed here"})
        self.assertEqual(d.call("main", "zelto_window_ctl", {"op": "size", "width": 900, "height": 700}), OK)
        harness.wait_until(lambda: harness.window_geometry(self.main)[2:] == (900, 700), what="main restored")
        driver.activate(wid)
        harness.wait_until(lambda: driver.active_window() == wid, what="game focused")
        self.assertEqual(self.open("main", "https://app.zelto.io/game/three?d=three", label="main"), OK)
        harness.wait_until(lambda: driver.active_window() == self.main, what="main forward")
        self.assertEqual(sorted(driver.visible_windows(self.sh)), sorted([self.main, wid]))
        self.assertEqual(d.run("main", "return location.href"), START)

    def test_labels_admission_sizes_and_titles(self):
        d = self.d
        q60 = "q" * 60
        # The window manager fits a new window to the screen, so the upper
        # clamps are left to the unit tests.
        cases = [
            # label asked for, label it gets, may call commands, size asked, size got, title asked, title shown
            ("zelto-battle-a b!c", "zelto-battle-abc", True, dict(width=200, height=100), (480, 360), "Battle", "Battle"),
            ("private-\u0628x", "private-x", True, dict(width=1900.4), (1900, 800), "", ""),
            ("zelto-battle-" + q60, "zelto-battle-" + "q" * 35, True, dict(height=50), (1280, 360), None, "زلتو"),
            ("my game", "mygame", False, dict(width=640.5, height=480), (641, 480), "\u200fگیم", "\u200fگیم"),
        ]
        for n, (asked, label, admitted, size, got, title, shown) in enumerate(cases):
            with self.subTest(label=asked):
                page = "w%d" % n
                kw = dict(label=asked, **size)
                if title is not None:
                    kw["title"] = title
                wid = self.open_new("https://app.zelto.io/game/%d?d=%s" % (n, page), **kw)
                harness.wait_until(lambda: harness.window_geometry(wid)[2:] == got, what="size %r" % (got,))
                self.assertEqual(harness.window_title(wid), shown)
                self.assertEqual(d.call(page, "zelto_window_ctl", {"op": "nope"}), ADMITTED if admitted else REFUSED)
                if admitted:
                    # The framework finds the window under the filtered label.
                    d.run(page, """window.got = [];
                        await __ZELTO_SHELL__.event.listen('zelto://probe', function (e) { got.push(e.payload); });
                        return 1;""")
                    self.assertEqual(d.call("main", "plugin:event|emit_to",
                                            {"target": label, "event": "zelto://probe", "payload": label}), OK)
                    self.assertEqual(d.run(page, """for (var i = 0; i < 200 && !got.length; i++)
                        await new Promise(function (r) { setTimeout(r, 20); });
                        return got;"""), [label])
                # Asked again under the unfiltered or the filtered label: the
                # same window.
                for again in (asked, label):
                    self.assertEqual(self.open("main", "https://app.zelto.io/game/again", label=again), OK)
                harness.wait_until(lambda: driver.active_window() == wid, what="reused window focused")
                self.assertEqual(len(driver.visible_windows(self.sh)), n + 2)
        self.assertEqual(self.platform.requests(APP, "/game/again"), [])

    def test_addresses(self):
        d = self.d
        refused = [
            ("http://app.zelto.io/game/x", "zelto_open_window: foreign host refused"),
            ("https://play.zelto.io/game/x", "zelto_open_window: foreign host refused"),
            ("https://evil.test/game/x", "zelto_open_window: foreign host refused"),
            ("https://app.zelto.io.evil.test/", "zelto_open_window: foreign host refused"),
            ("javascript:alert(1)", "zelto_open_window: foreign host refused"),
            ("app.zelto.io/game", "zelto_open_window: bad address"),
            ("https://app.zelto.io:99999/", "zelto_open_window: bad address"),
        ]
        for url, error in refused:
            with self.subTest(url=url):
                self.assertEqual(self.open("main", url), {"ok": False, "error": error})
        self.assertEqual(d.call("main", "zelto_open_window", {"url": "https://app.zelto.io/game/w", "width": "800"}),
                         {"ok": False, "error": "invalid argument width for command zelto_open_window: expected a number"})
        self.assertEqual(d.call("main", "zelto_open_window", {"label": "zelto-battle-1"}),
                         {"ok": False, "error": "invalid argument url for command zelto_open_window: a string is required"})
        self.assertEqual(d.call("main", "zelto_open_window", {"url": "https://app.zelto.io/", "label": 5}),
                         {"ok": False, "error": "invalid argument label for command zelto_open_window: expected a string"})
        self.assertEqual(driver.visible_windows(self.sh), [self.main])
        self.assertEqual([r.host for r in self.platform.requests() if "/game/" in r.path], [])

        # Another port on the panel host, and capitals in scheme and host.
        self.open_new("https://app.zelto.io:8443/game/port?d=port", label="p1")
        self.assertEqual(d.run("port", "return location.href"), "https://app.zelto.io:8443/game/port?d=port")
        self.open_new("HTTPS://APP.ZELTO.IO/game/caps?d=caps", label="p2")
        self.assertEqual(d.run("caps", "return location.href"), "https://app.zelto.io/game/caps?d=caps")


if __name__ == "__main__":
    harness.main()
