"""Events between windows through the event plugin, emit_to reaching only
its target, and application events (a window asked to close) for the pages
that register for them."""

import json
import os
import subprocess

import fwkit
from fwkit import driver, harness

OK = {"ok": True, "value": None}

# Records every event of the given names in window.got.
LISTEN_JS = """
window.got = window.got || [];
for (const name of %s)
  await window.__ZELTO_SHELL__.event.listen(name, e => window.got.push(e));
return true;
"""

# Waits until an event named NAME has arrived, then answers all received.
WAIT_JS = """
for (;;) {
  if (window.got.some(e => e.name === %s)) return window.got;
  await new Promise(r => setTimeout(r, 20));
}
"""

NAMES = ["fw-ping", "fw-only", "fw-marker", "zelto://window-close-requested"]


class Events(harness.ShellTest):
    def setUp(self):
        super().setUp()
        self.d = driver.Driver(self.platform)

    def open(self, label):
        r = self.d.call("main", "zelto_open_window", {"url": "https://app.zelto.io/app/w?d=" + label,
                                                      "label": label, "title": label})
        self.assertEqual(r, OK)
        self.assertTrue(self.d.run(label, LISTEN_JS % json.dumps(NAMES)))

    def close_window(self, sh, title):
        wid = driver.window_by_title(sh, title)
        subprocess.run([os.environ["ZELTO_XTOOL"], "close", str(wid)], check=True)

    def wait(self, page, name):
        return self.d.run(page, WAIT_JS % json.dumps(name))

    def names(self, got):
        return [e["name"] for e in got]

    def test_emit_emit_to_and_close_requests(self):
        sh = self.start_shell()
        d = self.d
        self.assertTrue(d.run("main", LISTEN_JS % json.dumps(NAMES)))
        for label in ("private-a", "zelto-battle-b"):
            self.open(label)

        # One page's emit reaches every window's listeners, its own included.
        self.assertEqual(d.call("private-a", "plugin:event|emit", {"event": "fw-ping", "payload": {"from": "a"}}), OK)
        for page in ("main", "private-a", "zelto-battle-b"):
            got = self.wait(page, "fw-ping")
            self.assertEqual(got, [{"name": "fw-ping", "payload": {"from": "a"}}], page)

        # emit_to reaches its target only. Events to one window arrive in the
        # order sent, so once the marker is there, a stray event would be too.
        self.assertEqual(d.call("main", "plugin:event|emit_to",
                                {"target": "private-a", "event": "fw-only", "payload": [1, 2]}), OK)
        self.assertEqual(d.call("main", "plugin:event|emit", {"event": "fw-marker"}), OK)
        self.assertEqual(self.names(self.wait("private-a", "fw-marker")), ["fw-ping", "fw-only", "fw-marker"])
        for page in ("main", "zelto-battle-b"):
            self.assertEqual(self.names(self.wait(page, "fw-marker")), ["fw-ping", "fw-marker"], page)
        self.assertEqual(self.wait("private-a", "fw-only")[1]["payload"], [1, 2])

        # Application events: main registers for close requests, the user
        # closes window b; only the registered page hears of it.
        self.assertEqual(d.call("main", "plugin:app|register_listener",
                                {"event": "window-close-requested", "handler": 5}), {"ok": True, "value": 5})
        self.close_window(sh, "zelto-battle-b")
        got = self.wait("main", "zelto://window-close-requested")
        self.assertEqual(got[-1], {"name": "zelto://window-close-requested", "payload": {"label": "zelto-battle-b"}})
        harness.wait_until(lambda: d.call("main", "plugin:window|get_all_windows")["value"] == ["main", "private-a"],
                           what="window b gone")
        self.assertEqual(d.call("main", "plugin:event|emit", {"event": "fw-ping", "payload": 2}), OK)
        self.assertNotIn("zelto://window-close-requested", self.names(self.wait("private-a", "fw-marker")))

        # After remove_listener, a closing window is news to nobody.
        self.assertEqual(d.call("main", "plugin:app|remove_listener",
                                {"event": "window-close-requested", "handler": 5}), OK)
        self.close_window(sh, "private-a")
        harness.wait_until(lambda: d.call("main", "plugin:window|get_all_windows")["value"] == ["main"],
                           what="window a gone")
        d.call("main", "plugin:event|emit", {"event": "fw-marker", "payload": "again"})
        got = d.run("main", "for (;;) { if (window.got.filter(e => e.name === 'fw-marker').length == 2)"
                            " return window.got; await new Promise(r => setTimeout(r, 20)); }")
        self.assertEqual([e["payload"] for e in got if e["name"] == "zelto://window-close-requested"],
                         [{"label": "zelto-battle-b"}])

    def test_bad_event_arguments(self):
        self.start_shell()
        cases = [
            ("plugin:app|register_listener", {"event": "focus", "handler": 1},
             'invalid argument event for command plugin:app|register_listener: expected '
             '"window-close-requested" or "exit-requested"'),
            ("plugin:app|register_listener", {"event": "exit-requested"},
             "invalid argument handler for command plugin:app|register_listener: required"),
            ("plugin:app|remove_listener", {"event": "exit-requested", "handler": "x"},
             "invalid argument handler for command plugin:app|remove_listener: expected a non-negative integer"),
        ]
        for cmd, args, want in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(self.d.call("main", cmd, args), {"ok": False, "error": want})


if __name__ == "__main__":
    harness.main()
