"""Two copies of the real shell with the same HOME (one sign-in directory,
one keyring record): a sign-in made through the panel of one reaches the
other when it starts; a sign-out in one brings the other back to its start
address, through the watcher and through the focus check."""

import os
import subprocess
import threading
import time
from urllib.parse import parse_qs, urlsplit

import signinkit
from signinkit import APP, harness

# Copy A's first load signs in with the platform's ticket; every load of A
# then waits for the test's "forget" and signs out.
A_FIRST = """
await zpost({shared: await zcall("zelto_signin_share", {ticket: TICKET})});
"""
A_LOOP = """
for (;;) {
  const c = await (await fetch("/cmd/a?r=" + Math.random())).text();
  if (c === "forget") await zcall("zelto_signin_forget", {});
  else await new Promise((ok) => setTimeout(ok, 40));
}
"""


def activate(wid):
    subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], capture_output=True, timeout=10)


class TwoCopies(signinkit.SigninTest):
    def setUp(self):
        super().setUp()
        self.loads = []  # (wall time, copy, path) of every panel page load
        self.cmds = []
        self.lock = threading.Lock()
        u = signinkit.uid("two")
        self.user = u
        self.ticket = self.service.issue_ticket(u)
        self.platform.route(APP, harness.PANEL_PATH, handler=self._page)
        self.platform.route(APP, "/cmd/a", handler=self._cmd)

    def _page(self, req):
        copy = parse_qs(urlsplit(req.path).query).get("copy", ["?"])[0]
        with self.lock:
            first = not any(load[1] == copy for load in self.loads)
            self.loads.append((time.time(), copy, req.path, req.header("Cookie") or ""))
        script = ""
        if copy == "a":
            script = (A_FIRST.replace("TICKET", '"%s"' % self.ticket) if first else "") + A_LOOP
        return 200, {"Content-Type": "text/html; charset=utf-8"}, signinkit.page_html(
            "await zpost({copy: new URLSearchParams(location.search).get('copy'), cookie: document.cookie});\n" +
            script, report=False)

    def _cmd(self, req):
        with self.lock:
            c = self.cmds.pop(0) if self.cmds else ""
        return 200, {"Content-Type": "text/plain"}, c

    def loads_of(self, copy):
        with self.lock:
            return [load[0] for load in self.loads if load[1] == copy]

    def forget_in_a(self, a, n):
        """Has A's page sign out; its n-th forget log line (A's own clean-up
        may reload the page before the page could report the answer)."""
        with self.lock:
            self.cmds.append("forget")
        harness.wait_until(lambda: len([l for l in signinkit.signin_lines(a) if l.startswith("forget: ")]) >= n,
                           timeout=20, what="A's sign-out")
        return [l for l in signinkit.signin_lines(a) if l.startswith("forget: ")][n - 1]

    def test_sign_in_and_sign_out_reach_the_other_copy(self):
        home = os.path.join(self.root, "home")
        env = {"ZELTO_SIGNIN_DIR": None}
        start_a = harness.PANEL_URL + "&copy=a"
        start_b = harness.PANEL_URL + "&copy=b"
        a = self.start_shell(args=[start_a], env=env, home=home, name="a")
        self.assertEqual(self.platform.wait_result(lambda r: "shared" in r)["shared"], {"ok": True})
        self.assertEqual(signinkit.signin_lines(a), ["start: own sign-in (no-record)", "adopt: shared record written"])
        rt_a = signinkit.stored_record()["refresh_token"]
        self.assertEqual(signinkit.stored_record()["user_id"], self.user)

        # Copy B starts signed in: the record is renewed and a ticket minted.
        b = self.start_shell(args=[start_b], env=env, home=home, name="b")
        got_b = self.platform.wait_result(lambda r: r.get("copy") == "b")
        self.assertEqual(got_b["cookie"], "zsid=" + self.user)
        self.assertEqual(signinkit.start_lines(b), [signinkit.HANDOFF_OK])
        self.assertEqual([r.json() for r in self.platform.requests(path="/api/auth/refresh")],
                         [{"refreshToken": rt_a}])
        (sess,) = self.platform.requests(path="/api/sso/session")
        q = parse_qs(urlsplit(sess.path).query)
        self.assertEqual(q["next"], ["/app/sorvel?standalone=1&sv=1.1.0.10&copy=b"])
        self.assertEqual(self.service.redeemed[-1], q["ticket"][0])
        d = signinkit.signin_dir_for(home)
        self.assertTrue(os.path.isdir(d))

        # Sign-out in A: B's watcher brings it back to its start address.
        wid_a, wid_b = a.windows()[0], b.windows()[0]
        self.assertEqual(self.forget_in_a(a, 1), "forget: record removed")
        with open(os.path.join(d, "signed-out-at")) as f:
            signed_out = int(f.read()) / 1000
        harness.wait_until(lambda: len(self.loads_of("b")) == 2, timeout=10, what="B's clean-up")
        t1 = self.loads_of("b")[1]
        self.assertLess(t1 - signed_out, 1.5 + 1.5)
        loads_b = [load for load in self.loads if load[1] == "b"]
        self.assertEqual("https://" + APP + loads_b[1][2], start_b)
        # The load came after the clear had finished: the old session cookie
        # was not sent with it.
        self.assertIn("zsid=", loads_b[0][3])
        self.assertNotIn("zsid=", loads_b[1][3])
        self.assertEqual(self.platform.wait_result(lambda r: r.get("copy") == "b" and r["cookie"] == "")["cookie"], "")
        self.assertIn("signed out elsewhere: clearing this app's cookies and showing the sign-in wall",
                      signinkit.signin_lines(b))
        self.assertIsNone(signinkit.stored_secret())

        # Right after that check, B loses the focus, A signs out again and B
        # gains the focus: it goes back at once, long before its next check.
        activate(wid_a)
        self.assertEqual(self.forget_in_a(a, 2), "forget: no record")
        focused = time.time()
        activate(wid_b)
        harness.wait_until(lambda: len(self.loads_of("b")) == 3, timeout=10, what="B's focus check")
        t2 = self.loads_of("b")[2]
        self.assertGreaterEqual(t2, focused)
        self.assertLess(t2 - t1, 1.3, "the clean-up came from the next watcher check, not the focus")
        self.assertEqual(signinkit.signin_lines(b).count(
            "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"), 2)


if __name__ == "__main__":
    harness.main()
