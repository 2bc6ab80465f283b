"""The remote-desktop shell: it opens its own panel under its own name, keeps
its website data apart from sorvel's, and its page runs the four engine
commands against the stub engine (found beside the executable, as
installed) and the pkexec and systemctl stubs."""

import json
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "windows"))
import driver  # noqa: E402
import harness  # noqa: E402  (driver put tests/e2e on the path)

IDENTIFIER = "io.zelto.desktop.remote-desktop"
PANEL_PATH = "/app/remote-desktop"


def install(root):
    """The shell as installed: bin/zelto-shell with the engine in bin/engine/
    (the engine is looked up beside the running executable)."""
    bindir = os.path.join(root, "app", "bin")
    os.makedirs(os.path.join(bindir, "engine"))
    shell = os.path.join(bindir, "zelto-shell")
    try:
        os.link(harness.shell_binary(), shell)
    except OSError:  # another file system
        shutil.copy2(harness.shell_binary(), shell)
    engine = os.path.join(bindir, "engine", "zeltoremotedesktop")
    shutil.copy2(os.path.join(harness.STUBS, "engine", "zeltoremotedesktop"), engine)
    return shell, engine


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
