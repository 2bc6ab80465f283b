"""zelto_open_app_window with the real shell: a second copy of the shell
starts on the given address, with the same environment (so it reaches the
test platform through the same proxy), and the address refusals."""

import os

import driver
import harness
from harness import APP

OK = {"ok": True, "value": None}


def shells_of_group(pgid, binary):
    """(pid, argv) of every process in group `pgid` that runs `binary`."""
    want = os.path.realpath(binary)
    out = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            if os.getpgid(int(p)) != pgid or os.path.realpath("/proc/%s/exe" % p) != want:
                continue
            with open("/proc/%s/cmdline" % p, "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0")[:-1]]
        except (OSError, ProcessLookupError):
            continue
        out.append((int(p), argv))
    return sorted(out)


def group_alive(pgid):
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                if os.getpgid(int(p)) == pgid:
                    return True
            except ProcessLookupError:
                pass
    return False


class AppWindow(harness.ShellTest):
    def test_second_shell_on_the_address(self):
        d = driver.Driver(self.platform)
        sh = self.start_shell()
        d.run("main", "return 1")
        binary = harness.shell_binary()

        refused = [
            ("not an address", "bad address"),
            ("", "bad address"),
            ("http://app.zelto.io/app/other", "foreign host refused"),
            ("https://play.zelto.io/app/other", "foreign host refused"),
            ("https://evil.test/app/other", "foreign host refused"),
        ]
        for url, error in refused:
            with self.subTest(url=url):
                self.assertEqual(d.call("main", "zelto_open_app_window", {"url": url}), {"ok": False, "error": error})
        self.assertEqual(d.call("main", "zelto_open_app_window", {"url": 7}),
                         {"ok": False, "error": "invalid argument url for command zelto_open_app_window: expected a string"})
        self.assertEqual([pid for pid, _ in shells_of_group(sh.pid, binary)], [sh.pid])

        # Scheme and host as the parser writes them; the rest as typed. The
        # arguments go to the program as they are, never through a shell.
        asked = "HTTPS://App.Zelto.IO/app/other?d=second&q=a%20b;$(touch%20x)"
        given = "https://app.zelto.io/app/other?d=second&q=a%20b;$(touch%20x)"
        self.assertEqual(d.call("main", "zelto_open_app_window", {"url": asked}), OK)
        req = self.platform.wait_request(APP, "/app/other")
        self.assertEqual(req.path, "/app/other?d=second&q=a%20b;$(touch%20x)")
        # The second shell's own main window, with that address as its start.
        self.assertEqual(d.run("second", "return [location.href, window.__ZL_PANEL_URL]"), [given, given])

        second = [(pid, argv) for pid, argv in shells_of_group(sh.pid, binary) if pid != sh.pid]
        self.assertEqual([argv for _, argv in second], [["/proc/self/exe", given]])
        self.assertTrue(sh.alive())
        self.assertEqual(d.run("main", "return 1"), 1)

        # It runs in the first shell's process group: ending that group ends
        # both and everything they started.
        sh.kill()
        harness.wait_until(lambda: not group_alive(sh.pid), what="no process left in the group")


if __name__ == "__main__":
    harness.main()
