"""A web process that dies takes the page with it for a moment only: the
shell reloads the window's page, waiting longer after each crash in a row,
and gives up after a few, so a page that crashes at once does not loop."""

import sys

from hostilekit import harness, kill_web_processes, log_lines, monotonic, wait_log

START = "https://app.zelto.io/app/sorvel?crash=1"
RELOADING = "web process of window main crashed; reloading in "
GAVE_UP = "web process of window main crashed again; not reloading"


class Crash(harness.ShellTest):
    def test_killed_web_process_reloads_with_back_off(self):
        self.platform.page(harness.APP, harness.PANEL_PATH,
                           "<script>zpost({kind: 'up', href: location.href, "
                           "api: typeof window.__ZELTO_SHELL__});</script>")
        sh = self.start_shell(args=[START])

        def ups():
            return [r for r in self.platform.results() if r.get("kind") == "up"]

        harness.wait_until(lambda: len(ups()) == 1, timeout=30, what="the first load")
        # Each kill comes as soon as the page is back; the waits grow.
        waits = []
        for n, floor in ((2, 1.0), (3, 2.0), (4, 4.0)):
            t = monotonic()
            kill_web_processes(sh)
            harness.wait_until(lambda: len(ups()) >= n, timeout=floor + 20, what="reload %d" % (n - 1))
            waits.append(monotonic() - t)
            self.assertGreaterEqual(waits[-1], floor)
        self.assertLess(waits[0], 10.0)
        print("back after %s s" % ", ".join("%.2f" % w for w in waits), file=sys.stderr)
        self.assertEqual([r["href"] for r in ups()], [START] * 4)
        self.assertEqual({r["api"] for r in ups()}, {"object"})
        self.assertEqual([l.split(RELOADING, 1)[1] for l in log_lines(sh, RELOADING)],
                         ["1000 ms", "2000 ms", "4000 ms"])
        # A fourth crash in a row: no more reloads.
        kill_web_processes(sh)
        wait_log(sh, GAVE_UP)
        self.assertEqual(len(ups()), 4)
        self.assertEqual(len(log_lines(sh, RELOADING)), 3)
        self.assertTrue(sh.alive())


if __name__ == "__main__":
    harness.main()
