"""Cookies outlive the shell: the panel's lasting cookies come back after a
restart with the same HOME (its session cookies do not), and copies of one
build share one cookie store that neither copy's exit cuts down."""

import json
import os

import driver
import harness
from harness import APP, PANEL_PATH, PANEL_URL

DAY = "; Max-Age=86400; path=/"
COOKIE_DB = os.path.join(".local", "share", "io.zelto.desktop.sorvel", "cookies.sqlite")


class Cookies(harness.ShellTest):
    def setUp(self):
        super().setUp()
        self.d = driver.Driver(self.platform)
        self.home = os.path.join(self.root, "home")

    def start(self, name):
        """A shell on the panel whose page is driven as `name`, with the test's one HOME."""
        return self.start_shell(args=[PANEL_URL + "&d=" + name], home=self.home, name=name)

    def sent(self, name):
        """The cookies the platform got with the first panel request of page `name`."""
        self.d.run(name, "return 1")  # the page is there, so its request was recorded
        reqs = [r for r in self.platform.requests(APP, PANEL_PATH) if "d=%s" % name in r.path]
        return sorted(c.strip() for c in (reqs[0].header("Cookie") or "").split(";") if c.strip())

    def set_cookies(self, name, *cookies):
        """Page `name` sets each cookie, then the platform must see them all on
        a request (so the engine holds them, not just the page)."""
        code = "".join("document.cookie = %s;" % json.dumps(c) for c in cookies)
        self.d.run(name, code + "await fetch('/seen-' + %s, {cache: 'no-store'}); return 1;"
                   % json.dumps(name))
        seen = self.platform.requests(APP, "/seen-" + name)[-1].header("Cookie") or ""
        for c in cookies:
            self.assertIn(c.split(";")[0], seen)

    def close(self, name, shell):
        """Closes the main window from its page: the shell ends normally."""
        self.d.send(name, "await zcall('zelto_window_ctl', {op: 'close'});")
        self.assertEqual(shell.wait(timeout=30), 0)

    def test_lasting_cookie_comes_back_after_a_restart_and_a_session_cookie_does_not(self):
        first = self.start("first")
        self.assertEqual(self.sent("first"), [])
        self.set_cookies("first", "persist=yes" + DAY, "sess=1; path=/")
        self.close("first", first)
        self.assertTrue(os.path.isfile(os.path.join(self.home, COOKIE_DB)))

        self.start("second")
        self.assertEqual(self.sent("second"), ["persist=yes"])
        self.assertEqual(self.d.run("second", "return document.cookie"), "persist=yes")

    def test_copies_add_to_one_store_and_neither_exit_erases_the_others(self):
        a = self.start("a")
        self.set_cookies("a", "from_a=1" + DAY)
        b = self.start("b")
        self.assertEqual(self.sent("b"), ["from_a=1"])  # what A had stored when B started
        self.set_cookies("b", "from_b=1" + DAY)
        # A, which never saw B's cookie, changes its own store after B's change...
        self.set_cookies("a", "late_a=1" + DAY, "from_a=2" + DAY)
        # ...and B leaves first, A last: A's exit must not write its view over B's.
        self.close("b", b)
        self.close("a", a)

        self.start("c")
        self.assertEqual(self.sent("c"), ["from_a=2", "from_b=1", "late_a=1"])


if __name__ == "__main__":
    harness.main()
