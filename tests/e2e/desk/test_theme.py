"""The theme getter reads the desktop's colour-scheme from the settings
portal on the session bus, as it is at each call: dark for "prefer dark",
light otherwise, light with no portal and light when the portal does not
answer in time."""

import os
import subprocess

import fwkit
from fwkit import driver, harness


class Theme(harness.ShellTest):
    def setUp(self):
        super().setUp()
        self.d = driver.Driver(self.platform)
        self.portal = None

    def tearDown(self):
        self.stop_portal()
        super().tearDown()

    def start_portal(self, *args):
        self.stop_portal()
        self.portal = subprocess.Popen([os.environ["ZELTO_FAKE_PORTAL"], *args], stdout=subprocess.PIPE,
                                       stdin=subprocess.DEVNULL, text=True)
        self.assertEqual(self.portal.stdout.readline().strip(), "ready")

    def stop_portal(self):
        if self.portal:
            self.portal.kill()
            self.portal.wait()
            self.portal.stdout.close()
            self.portal = None
            # The name is free again once the bus says so.
            harness.wait_until(lambda: "boolean false" in subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.portal.Desktop"],
                capture_output=True, text=True).stdout, what="the portal's name released")

    def theme(self):
        return self.d.call("main", "plugin:window|theme")

    def test_theme_follows_the_portal(self):
        self.start_shell()
        self.assertEqual(self.theme(), {"ok": True, "value": "light"})
        cases = [(("1",), "dark"), (("2",), "light"), (("0",), "light"), (("1", "old"), "dark"),
                 (("7",), "light"), (("1", "silent"), "light")]
        for args, want in cases:
            with self.subTest(portal=args):
                self.start_portal(*args)
                self.assertEqual(self.theme(), {"ok": True, "value": want})
        self.stop_portal()
        self.assertEqual(self.theme(), {"ok": True, "value": "light"})


if __name__ == "__main__":
    harness.main()
