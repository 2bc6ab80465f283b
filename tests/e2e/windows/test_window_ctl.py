"""zelto_window_ctl with the real shell: every operation's effect read back
from the window manager and from the page, the clamps, the exact refusals,
and calls from a further window acting on that window alone."""


import driver
from driver import FULLSCREEN, MAXIMIZED
import harness

SCREEN = (1920, 1080)  # scripts/test-session's Xvfb screen
OK = {"ok": True, "value": None}


def ctl(d, page, op, **size):
    return d.call(page, "zelto_window_ctl", dict(op=op, **size))


class WindowCtl(harness.ShellTest):
    def setUp(self):
        super().setUp()
        self.d = driver.Driver(self.platform)

    def wait_inner(self, wid, page, size):
        """Both the window manager's and the page's view reach `size`."""
        harness.wait_until(lambda: harness.window_geometry(wid)[2:] == size, what="window %dx%d" % size)
        harness.wait_until(lambda: self.d.inner_size(page) == size, what="page %dx%d" % size)

    def assert_centred(self, wid):
        # The frame's title bar may sit on either side of the middle.
        x, y, w, h = harness.window_geometry(wid)
        self.assertLessEqual(abs(x + w / 2 - SCREEN[0] / 2), 30, (x, y, w, h))
        self.assertLessEqual(abs(y + h / 2 - SCREEN[1] / 2), 40, (x, y, w, h))

    def test_each_op_on_the_main_window(self):
        d = self.d
        sh = self.start_shell()
        self.assertEqual(d.run("main", "return location.pathname"), "/app/sorvel")
        wid = driver.window_by_title(sh, "Pelvar — Sorvel")
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(wid), what="opens maximized")

        # Unknown words change nothing; a mistyped size is refused by the
        # bridge before any operation is chosen, even one that ignores sizes.
        for op in ("Size", "size ", "maximise", ""):
            with self.subTest(op=op):
                self.assertEqual(ctl(d, "main", op), {"ok": False, "error": "zelto_window_ctl: unknown op"})
        self.assertEqual(ctl(d, "main", "close", width="800"),
                         {"ok": False, "error": "invalid argument width for command zelto_window_ctl: expected a number"})
        self.assertEqual(d.call("main", "zelto_window_ctl", {"width": 800}),
                         {"ok": False, "error": "invalid argument op for command zelto_window_ctl: a string is required"})
        self.assertTrue(MAXIMIZED <= harness.window_states(wid))
        self.assertEqual(driver.visible_windows(sh), [wid])

        # "size": leaves maximized and full screen, clamps, centres. The main
        # window keeps its own minimum of 480 x 360.
        cases = [
            ({}, (1280, 800)),
            (dict(width=100, height=100), (480, 360)),
            (dict(width=10000, height=9000), (7680, 4320)),
            (dict(width=1000.5, height=700), (1001, 700)),
        ]
        for size, want in cases:
            with self.subTest(size=size):
                self.assertEqual(ctl(d, "main", "size", **size), OK)
                self.wait_inner(wid, "main", want)
                self.assertEqual(harness.window_states(wid) & (MAXIMIZED | {FULLSCREEN}), set())
                if want[0] <= SCREEN[0]:
                    self.assert_centred(wid)

        self.assertEqual(ctl(d, "main", "maximize"), OK)
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(wid), what="maximized")
        harness.wait_until(lambda: d.inner_size("main")[0] == SCREEN[0], what="page as wide as the screen")

        self.assertEqual(ctl(d, "main", "fullscreen"), OK)
        harness.wait_until(lambda: FULLSCREEN in harness.window_states(wid), what="full screen")
        self.wait_inner(wid, "main", SCREEN)

        self.assertEqual(ctl(d, "main", "size", width=900, height=700), OK)
        self.wait_inner(wid, "main", (900, 700))
        self.assertEqual(harness.window_states(wid) & (MAXIMIZED | {FULLSCREEN}), set())

        # Frame: the window manager draws none, then one again; asking for
        # a frame that is there changes nothing.
        framed = driver.frame_extents(wid)
        self.assertGreater(framed[2], 0)
        self.assertEqual(ctl(d, "main", "frameless"), OK)
        harness.wait_until(lambda: driver.frame_extents(wid) == (0, 0, 0, 0), what="no frame")
        self.assertEqual(ctl(d, "main", "framed"), OK)
        harness.wait_until(lambda: driver.frame_extents(wid) == framed, what="frame again")
        self.assertEqual(ctl(d, "main", "framed"), OK)
        self.assertEqual(driver.frame_extents(wid), framed)
        self.assertEqual(harness.window_geometry(wid)[2:], (900, 700))

        # "front": another window has the focus, then the main one gets it.
        self.assertEqual(d.call("main", "zelto_open_window",
                                {"url": "https://app.zelto.io/game/f?d=other", "title": "other"}), OK)
        other = driver.window_by_title(sh, "other")
        harness.wait_until(lambda: driver.active_window() == other, what="new window focused")
        self.assertEqual(ctl(d, "main", "front"), OK)
        harness.wait_until(lambda: driver.active_window() == wid, what="main window focused")
        self.assertTrue(sh.alive())

    def test_calls_from_a_further_window_act_on_it(self):
        d = self.d
        sh = self.start_shell()
        main = driver.window_by_title(sh, "Pelvar — Sorvel")
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(main), what="main maximized")
        main_geometry = harness.window_geometry(main)
        self.assertEqual(d.call("main", "zelto_open_window",
                                {"url": "https://app.zelto.io/game/b?d=battle", "label": "zelto-battle-x",
                                 "title": "battle", "width": 800, "height": 600}), OK)
        battle = driver.window_by_title(sh, "battle")
        self.wait_inner(battle, "battle", (800, 600))

        # A further window has no minimum: the command's own clamp shows.
        self.assertEqual(ctl(d, "battle", "size", width=100, height=100), OK)
        self.wait_inner(battle, "battle", (320, 240))
        self.assert_centred(battle)
        self.assertEqual(ctl(d, "battle", "fullscreen"), OK)
        harness.wait_until(lambda: FULLSCREEN in harness.window_states(battle), what="further window full screen")
        self.assertEqual(ctl(d, "battle", "frameless"), OK)
        self.assertEqual(ctl(d, "battle", "size", width=640, height=480), OK)
        self.wait_inner(battle, "battle", (640, 480))
        harness.wait_until(lambda: driver.frame_extents(battle) == (0, 0, 0, 0), what="further window unframed")

        # The main window saw none of it.
        self.assertTrue(MAXIMIZED <= harness.window_states(main))
        self.assertNotIn(FULLSCREEN, harness.window_states(main))
        self.assertEqual(harness.window_geometry(main), main_geometry)
        self.assertNotEqual(driver.frame_extents(main), (0, 0, 0, 0))

        # "close" closes the caller only; the shell goes on.
        d.send("battle", "await zcall('zelto_window_ctl', {op: 'close'});")
        harness.wait_until(lambda: driver.visible_windows(sh) == [main], what="further window closed")
        self.assertEqual(d.run("main", "return 1"), 1)
        self.assertTrue(sh.alive())

    def test_closing_the_main_window_last_ends_the_shell(self):
        sh = self.start_shell()
        self.d.run("main", "return 1")
        # The window goes with the page that would read the answer.
        self.d.send("main", "await zcall('zelto_window_ctl', {op: 'close'});")
        self.assertEqual(sh.wait(timeout=30), 0)


if __name__ == "__main__":
    harness.main()
