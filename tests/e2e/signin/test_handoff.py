"""The start hand-off of the real shell: a stored shared sign-in becomes the
main window's first address; every failure opens the start address with one
exact log line; the switch turns it all off."""

import json
import subprocess
import threading
import time
from urllib.parse import parse_qs, urlsplit

import signinkit
from signinkit import APP, harness

GEO_JS = """
const geo = await new Promise((ok) => navigator.geolocation.getCurrentPosition(
    () => ok("allowed"), (e) => ok(e.code === 1 ? "denied" : "allowed"), {timeout: 3000}));
await zpost({geo, prefix: window.__ZL_PANEL_URL});
"""


class Handoff(signinkit.SigninTest):
    def store_user(self):
        u, rt, _ = self.service.new_user()
        signinkit.store_secret(signinkit.record_json(u, rt))
        return u, rt

    def session_requests(self):
        return self.platform.requests(host=APP, path="/api/sso/session")

    def test_stored_sign_in_opens_the_handoff_address(self):
        u, rt = self.store_user()
        signinkit.panel_page(self.platform, GEO_JS)
        before = signinkit.now_ms()
        sh = self.shell()

        first = self.platform.wait_result(lambda r: "page" in r)
        self.assertEqual(first["cookie"], "zsid=" + u)  # signed in without typing anything
        self.assertEqual(first["page"], harness.PANEL_URL)
        got = self.platform.wait_result(lambda r: "geo" in r)
        # The prefix carries the start address; the policy uses its host.
        self.assertEqual(got, {"geo": "allowed", "prefix": harness.PANEL_URL})

        refresh = self.platform.requests(path="/api/auth/refresh")
        self.assertEqual([r.json() for r in refresh], [{"refreshToken": rt}])
        renewed = signinkit.stored_record()
        self.assertEqual(renewed["user_id"], u)
        self.assertNotEqual(renewed["refresh_token"], rt)
        self.assertIn(renewed["refresh_token"], self.service.users)
        self.assertGreaterEqual(renewed["updated_at"], before)
        # The ticket was minted with the access token the refresh returned.
        (mint,) = self.platform.requests(path="/api/sso/ticket")
        self.assertIn(mint.header("Authorization")[len("Bearer "):], self.service.access)
        self.assertEqual(mint.json(), {"panel": "vemba-desktop"})
        (sess,) = self.session_requests()
        q = parse_qs(urlsplit(sess.path).query)
        self.assertEqual(q["next"], ["/app/sorvel?standalone=1&sv=1.1.0.10"])
        self.assertIn("next=%2Fapp%2Fsorvel%3Fstandalone%3D1%26sv%3D1.1.0.10", sess.path)
        self.assertEqual(self.service.redeemed, q["ticket"])
        self.assertEqual(signinkit.start_lines(sh), [signinkit.HANDOFF_OK])
        self.assertEqual(signinkit.signin_lines(sh), [signinkit.HANDOFF_OK])
        self.assertTrue(signinkit.watcher_running(sh))

    def test_switch_off_opens_the_start_address_and_watches_nothing(self):
        self.store_user()
        self.write_stamp(5000)
        signinkit.panel_page(self.platform, """
document.cookie = "kept=1; Path=/; Secure";
setTimeout(() => zpost({late: document.cookie}), 3500);
""")
        sh = self.shell(env={"ZELTO_SHARED_SIGNIN": " 0 "})
        self.platform.wait_result(lambda r: "page" in r)
        # A sign-out elsewhere, and the window gaining focus: nothing happens.
        self.write_stamp(signinkit.now_ms() + 10 ** 6)
        wid = sh.windows()[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], capture_output=True, timeout=10)
        late = self.platform.wait_result(lambda r: "late" in r)
        self.assertEqual(late["late"], "kept=1")
        self.assertEqual(len(signinkit.page_loads(self.platform)), 1)
        self.assertEqual(signinkit.signin_lines(sh), ["start: off"])
        self.assertEqual(self.signin_requests(), [])
        self.assertFalse(signinkit.watcher_running(sh))

    def test_failures_fall_back_to_the_start_address(self):
        # (name, how the service answers, stored record or None for a fresh user,
        #  log word, what the record is afterwards: "same" | "gone" | "renewed")
        cases = [
            ("down", {"/api/auth/refresh": "drop"}, None, "offline", "same"),
            ("refresh-401", {"/api/auth/refresh": (401, "{}")}, None, "refused", "gone"),
            ("refresh-500", {"/api/auth/refresh": (500, "{}")}, None, "offline", "same"),
            ("not-json", {"/api/auth/refresh": (200, "<html>")}, None, "offline", "same"),
            ("no-refresh-token", {"/api/auth/refresh": (200, '{"token":"abc"}')}, None, "offline", "same"),
            ("renewed-invalid", {"/api/auth/refresh": (200, '{"token":"t","refreshToken":"short"}')},
             None, "no-vault", "same"),
            ("ticket-403", {"/api/sso/ticket": (403, "{}")}, None, "refused", "gone"),
            ("ticket-15", {"/api/sso/ticket": (200, '{"ticket":"123456789012345"}')}, None, "offline",
             "renewed"),
            # An access token that no header can carry: the ticket request is never sent.
            ("token-unsendable",
             {"/api/auth/refresh": (200, '{"token":"at\\u0001x","refreshToken":"rt-renewed-0123456789"}')},
             None, "offline", "renewed"),
            ("no-record", {}, "", "no-record", "gone"),
            ("corrupt", {}, signinkit.record_json("u-x", "fifteen-chars-x"), "no-record", "same"),
        ]
        # The rows whose ticket request reaches the service.
        ticket_asked = {"ticket-403", "ticket-15"}
        for name, answers, stored, word, after in cases:
            with self.subTest(name):
                self.platform.reset()
                signinkit.clear_secret()
                self.service = signinkit.SigninService(self.platform, name)
                for path, a in answers.items():
                    if a == "drop":
                        self.platform.route(APP, path, method="POST", drop=True)
                    else:
                        self.service.fail[path] = a
                if stored is None:
                    u, rt, _ = self.service.new_user()
                    stored = signinkit.record_json(u, rt)
                if stored:
                    signinkit.store_secret(stored)
                start = harness.PANEL_URL.replace("?", "?case=%s&" % name)
                signinkit.panel_page(self.platform, "")
                sh = self.shell(args=[start], name=name)
                r = self.platform.wait_result(lambda r: "page" in r)
                self.assertEqual(r["page"], start)
                self.assertEqual(self.session_requests(), [])
                self.assertEqual(len(self.platform.requests(path="/api/sso/ticket")), int(name in ticket_asked))
                self.assertEqual(signinkit.signin_lines(sh), ["start: own sign-in (%s)" % word])
                now = signinkit.stored_secret()
                if after == "same":
                    self.assertEqual(now, stored)
                elif after == "gone":
                    self.assertIsNone(now)
                else:
                    self.assertNotEqual(now, stored)
                    self.assertEqual(json.loads(now)["user_id"], json.loads(stored)["user_id"])
                sh.kill()

    def test_ticket_timeout_shows_the_window_within_the_time_outs(self):
        u, rt = self.store_user()
        self.platform.route(APP, "/api/sso/ticket", method="POST", delay=12, body="{}")
        signinkit.panel_page(self.platform, "")
        t0 = time.monotonic()
        sh = self.shell()
        sh.windows(timeout=30)
        shown = time.monotonic() - t0
        self.assertEqual(signinkit.signin_lines(sh), ["start: own sign-in (offline)"])
        self.assertGreater(shown, 7.5)
        self.assertLess(shown, 3 + 8 + 8 + 4)
        renewed = signinkit.stored_record()
        self.assertEqual(renewed["user_id"], u)
        self.assertNotEqual(renewed["refresh_token"], rt)

    def test_busy_lock_reads_the_stamp_first(self):
        u, rt = self.store_user()
        stored = signinkit.stored_secret()
        self.write_stamp(123456)
        holder = signinkit.LockHolder(self.dir)
        self.addCleanup(holder.close)
        signinkit.panel_page(self.platform, "setTimeout(() => zpost({tick: 1}), 2500);")
        t0 = time.monotonic()
        sh = self.shell()
        self.platform.wait_result(lambda r: "page" in r)
        shown = time.monotonic() - t0
        self.assertGreaterEqual(shown, 3.0)
        self.assertLess(shown, 3 + 8 + 8 + 4)
        self.assertEqual(signinkit.signin_lines(sh), ["start: own sign-in (busy)"])
        self.assertEqual(signinkit.stored_secret(), stored)
        self.assertEqual(self.signin_requests(), [])
        # The stamp seen at start counts as seen: past the first check, no clean-up.
        self.platform.wait_result(lambda r: "tick" in r)
        self.assertEqual(len(signinkit.page_loads(self.platform)), 1)
        # One newer stamp is a sign-out elsewhere.
        self.write_stamp(123457)
        harness.wait_until(lambda: len(signinkit.page_loads(self.platform)) == 2, timeout=10,
                           what="the clean-up after a newer stamp")

    def test_watcher_ends_when_the_main_window_closes(self):
        signinkit.panel_page(self.platform, """
await zpost({further: true});
setTimeout(() => zpost({tick: true}), 4000);
""", path="/app/sorvel/further")
        # The main window closes only once the test has seen the watcher
        # running; otherwise its end could come before the first look.
        go = threading.Event()
        self.addCleanup(go.set)
        self.platform.route(APP, "/go", handler=lambda req: (go.wait(30), (200, {}, b""))[1])
        signinkit.panel_page(self.platform, """
await zcall("zelto_open_window", {url: "https://app.zelto.io/app/sorvel/further", label: "zelto-battle-1"});
await fetch("/go");
await zcall("zelto_window_ctl", {op: "close"});
""", repeat=1)
        sh = self.shell()
        self.platform.wait_result(lambda r: "further" in r)
        self.assertTrue(signinkit.watcher_running(sh))
        go.set()
        harness.wait_until(lambda: not signinkit.watcher_running(sh), timeout=10, what="the watcher to end")
        # The further window is not watched; the shell runs on.
        self.write_stamp(signinkit.now_ms())
        self.platform.wait_result(lambda r: "tick" in r)
        self.assertTrue(sh.alive())
        self.assertEqual(len(sh.windows()), 1)
        self.assertNotIn("signed out elsewhere", sh.stderr())

    def test_capital_scheme_with_a_stored_sign_in_hands_off_without_the_policy(self):
        u, _ = self.store_user()
        start = "HTTPS://app.zelto.io/app/sorvel?cap=1"
        signinkit.panel_page(self.platform, GEO_JS)
        sh = self.shell(args=[start])
        first = self.platform.wait_result(lambda r: "page" in r)
        self.assertEqual(first["cookie"], "zsid=" + u)
        self.assertEqual(first["page"], "https://app.zelto.io/app/sorvel?cap=1")
        (sess,) = self.session_requests()
        self.assertEqual(parse_qs(urlsplit(sess.path).query)["next"], ["/app/sorvel?cap=1"])
        # No permission policy: WebKit's default refuses the location.
        self.assertEqual(self.platform.wait_result(lambda r: "geo" in r), {"geo": "denied", "prefix": start})
        self.assertEqual(signinkit.signin_lines(sh), [signinkit.HANDOFF_OK])

    def test_capital_scheme_without_a_sign_in_shows_the_placeholder(self):
        start = "HTTPS://app.zelto.io/app/sorvel?cap=2"
        signinkit.panel_page(self.platform, GEO_JS)
        sh = self.shell(args=[start])
        sh.windows()
        self.assertEqual(signinkit.signin_lines(sh), ["start: own sign-in (no-record)"])
        # The placeholder page is the application's own: the platform sees nothing.
        self.assertEqual(signinkit.page_loads(self.platform), [])
        # A sign-out elsewhere sends the window to the start address, parsed;
        # still without a permission policy.
        self.write_stamp(signinkit.now_ms())
        first = self.platform.wait_result(lambda r: "page" in r, timeout=15)
        self.assertEqual(first["page"], "https://app.zelto.io/app/sorvel?cap=2")
        self.assertEqual(self.platform.wait_result(lambda r: "geo" in r), {"geo": "denied", "prefix": start})

    def test_both_requests_share_one_connection_before_anything_loads(self):
        self.store_user()
        signinkit.panel_page(self.platform, "")
        sh = self.shell()
        self.platform.wait_result(lambda r: "page" in r)
        seen = [(r.method, r.path.split("?", 1)[0], r.conn) for r in self.platform.requests(host=APP)]
        self.assertEqual([s[:2] for s in seen[:4]], [("POST", "/api/auth/refresh"), ("POST", "/api/sso/ticket"),
                                                     ("GET", "/api/sso/session"), ("GET", harness.PANEL_PATH)])
        self.assertEqual(seen[1][2], seen[0][2])
        self.assertEqual(signinkit.signin_lines(sh), [signinkit.HANDOFF_OK])

    def test_tls_failure_after_the_refresh_is_offline(self):
        u, rt = self.store_user()

        def refresh_then_certificate_fault(req):
            with self.service.lock:
                status, body = self.service._refresh(req)
            # The refresh's connection ends after this answer; the next new
            # connection gets a certificate that the test CA did not issue.
            self.platform.set_tls(APP, "selfsigned", connections=1)
            return status, json.dumps(body)

        self.service.fail["/api/auth/refresh"] = refresh_then_certificate_fault
        signinkit.panel_page(self.platform, "")
        sh = self.shell()
        first = self.platform.wait_result(lambda r: "page" in r)
        self.assertEqual(first["page"], harness.PANEL_URL)
        self.assertEqual(signinkit.signin_lines(sh), ["start: own sign-in (offline)"])
        # Nothing went out over the unverified connection, and it was not tried twice.
        self.assertEqual(self.platform.requests(path="/api/sso/ticket"), [])
        self.assertEqual(self.session_requests(), [])
        renewed = signinkit.stored_record()
        self.assertEqual(renewed["user_id"], u)
        self.assertNotEqual(renewed["refresh_token"], rt)
        self.assertIn(renewed["refresh_token"], self.service.users)


if __name__ == "__main__":
    harness.main()
