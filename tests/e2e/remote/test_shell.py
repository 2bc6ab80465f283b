"""The remote-desktop shell: it opens its own panel under its own name, keeps
its website data apart from sorvel's, and its page runs the four engine
commands against the stub engine (found beside the executable, as
installed) and the pkexec and systemctl stubs."""

import os

from installed import IDENTIFIER, PANEL_PATH, install  # puts tests/e2e and its windows/ on the path
import driver
import harness


class RemoteDesktopShell(harness.ShellTest):
    def test_identity_and_the_engine_commands_from_the_panel(self):
        d = driver.Driver(self.platform)
        shell, engine = install(self.root)
        sh = self.start_shell(binary=shell)
        driver.window_by_title(sh, "Zelto — Remote Desktop")
        self.assertEqual(d.run("main", "return location.pathname + location.search"),
                         PANEL_PATH + "?standalone=1&sv=1.1.0.10")
        self.assertEqual(d.call("main", "plugin:app|identifier"), {"ok": True, "value": IDENTIFIER})
        self.assertEqual(d.call("main", "plugin:app|name"), {"ok": True, "value": "Zelto-remote-desktop"})

        calls = [
            ("zelto_rd_info", {}, {"ok": True, "value": {"appdir": os.path.dirname(engine), "id": "stub",
                                                         "installed": True, "service": True}},
             [[engine, "--zelto-info"]]),
            ("zelto_rd_new_password", {}, {"ok": True, "value": None}, [[engine, "--zelto-new-password"]]),
            ("zelto_rd_set_password", {"password": "good password"}, {"ok": True, "value": None},
             [["pkexec", engine, "--password", "good password"], [engine, "--password", "good password"]]),
            ("zelto_rd_set_password", {"password": "short"}, {"ok": False, "error": "bad password"}, []),
            ("zelto_rd_start", {}, {"ok": True, "value": None},
             [["systemctl", "--user", "start", "zelto-remote-desktop.service"]]),
        ]
        for cmd, args, answer, programs in calls:
            with self.subTest(command=cmd, args=args):
                before = len(sh.stub_calls())
                self.assertEqual(d.call("main", cmd, args), answer)
                self.assertEqual(sh.stub_calls()[before:], programs)

        # Website data under this build's identifier only (the cookie store
        # is made at start-up).
        data = sh.env["XDG_DATA_HOME"]
        self.assertTrue(os.path.isfile(os.path.join(data, IDENTIFIER, "cookies.sqlite")))
        self.assertFalse(os.path.exists(os.path.join(data, "io.zelto.desktop.sorvel")))


if __name__ == "__main__":
    harness.main()
