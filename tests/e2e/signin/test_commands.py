"""The five sign-in commands, called by real pages of the real shell: every
outcome word, the own-page checks, bad input refused before any request, and
forget-here's clean-up."""

import json

import signinkit
from signinkit import APP, harness

# The page runs STEPS (a JSON list of [command, args]) in order and posts
# every answer.
STEPS_JS = """
const out = [];
for (const [cmd, args] of STEPS) out.push(await zcall(cmd, args));
await zpost({answers: out});
"""


def run_steps(test, steps, env=None, path=harness.PANEL_PATH, host=APP, args=(), then=""):
    """Runs `steps` in the main window's page; `then` is more script after the post."""
    signinkit.panel_page(test.platform, STEPS_JS.replace("STEPS", json.dumps(steps)) + then, path=path,
                       host=host, repeat=1)
    sh = test.shell(env=env, args=args)
    return sh, test.platform.wait_result(lambda r: "answers" in r, timeout=60)["answers"]


class Commands(signinkit.SigninTest):
    def test_outcome_words_through_page_calls(self):
        svc = self.service
        u, _, access = svc.new_user()
        _, _, x500 = svc.new_user()
        _, _, x15 = svc.new_user()
        _, _, no_rt = svc.new_user()
        _, _, long_id = svc.new_user()
        svc.ticket_reply[x500] = (500, {})
        svc.ticket_reply[x15] = (200, {"ticket": "123456789012345"})
        t_no_rt, t_long = signinkit.token("tk-nort"), signinkit.token("tk-long")
        svc.ticket_reply[no_rt] = (200, {"ticket": t_no_rt})
        svc.ticket_reply[long_id] = (200, {"ticket": t_long})
        svc.session_reply[t_no_rt] = (200, {"user": {"id": "u1"}, "token": "a"})
        svc.session_reply[t_long] = (200, {"user": {"id": "u" * 65}, "token": "a", "refreshToken": "r" * 20})
        u2 = signinkit.uid("share")
        share_ok = svc.issue_ticket(u2)
        t500 = signinkit.token("tk-500")
        svc.session_reply[t500] = (500, {})

        steps = [
            ["zelto_signin_state", {}],
            ["zelto_signin_mint", {"access": access}],
            ["zelto_signin_state", {}],
            ["zelto_signin_mint", {"access": signinkit.token("at-unknown")}],
            ["zelto_signin_mint", {"access": x500}],
            ["zelto_signin_mint", {"access": x15}],
            ["zelto_signin_mint", {"access": no_rt}],
            ["zelto_signin_mint", {"access": long_id}],
            ["zelto_signin_share", {"ticket": share_ok}],
            ["zelto_signin_share", {"ticket": share_ok}],
            ["zelto_signin_share", {"ticket": t500}],
            ["zelto_signin_mint", {}],
        ]
        # The sign-outs run last, in a further window with an admitted label:
        # the main window's own clean-up after them cannot cut them short.
        signinkit.panel_page(self.platform, STEPS_JS.replace("STEPS", json.dumps(
            [["zelto_signin_forget", {}], ["zelto_signin_forget", {}]])).replace("answers: out", "forgets: out"),
            path="/app/sorvel/further", repeat=1)
        sh, answers = run_steps(self, steps, then="""
await zpost({opened: await zcall("zelto_open_window", {url: "https://app.zelto.io/app/sorvel/further",
                                                       label: "zelto-battle-1"})});
""")
        forgets = self.platform.wait_result(lambda r: "forgets" in r)["forgets"]
        expect = [
            {"ok": {"signed_in": False}},
            {"ok": True},
            {"ok": {"signed_in": True}},
            {"err": "refused"},
            {"err": "unavailable"},
            {"err": "bad-reply"},
            {"err": "bad-reply"},
            {"err": "no-vault"},
            {"ok": True},
            {"err": "refused"},
            {"err": "unavailable"},
        ]
        self.assertEqual(answers[:-1], expect)
        self.assertEqual(forgets, [{"ok": True}, {"ok": False}])
        self.assertTrue(answers[-1]["err"].startswith("invalid argument access for command zelto_signin_mint"),
                        answers[-1])
        lines = [l for l in signinkit.signin_lines(sh) if not l.startswith(("start:", "signed out elsewhere"))]
        self.assertEqual(lines, [
            "mint: shared record written", "mint: refused", "mint: unavailable", "mint: bad-reply",
            "mint: bad-reply", "mint: no-vault", "adopt: shared record written", "adopt: refused",
            "adopt: unavailable", "forget: record removed", "forget: no record"])
        # The one logout carried the refresh token the share stored.
        (logout,) = svc.logouts
        self.assertTrue(logout["everywhere"])
        self.assertTrue(logout["refreshToken"].startswith("rt-"))
        self.assertIsNone(signinkit.stored_secret())
        self.assertIsNotNone(self.stamp())

    def test_mint_stores_the_redeemed_session(self):
        u, _, access = self.service.new_user()
        _, answers = run_steps(self, [["zelto_signin_mint", {"access": " " + access + "\t"}]])
        self.assertEqual(answers, [{"ok": True}])
        (mint,) = self.platform.requests(path="/api/sso/ticket")
        # Sent as the page gave it, blanks and all.
        self.assertTrue(mint.header("Authorization").startswith("Bearer  " + access), mint.header("Authorization"))
        rec = signinkit.stored_record()
        self.assertEqual(list(rec), ["v", "user_id", "refresh_token", "updated_at"])
        self.assertEqual(rec["user_id"], u)
        self.assertIn(rec["refresh_token"], self.service.users)
        self.assertEqual(signinkit.stored_secret(), signinkit.record_json(u, rec["refresh_token"], rec["updated_at"]))

    def test_bad_credentials_are_refused_before_any_request(self):
        blank = ["", "   ", "\u3000"]
        # An access token goes into a header, which cannot carry these.
        bad = blank + ["token-1234567890ab\ncd", "\ntoken-1234567890abcd", "token-1234567890\x01",
                       "token-1234567890\x7f", "A" * 8193]
        bad_tickets = blank + ["A" * 4097]
        steps = [["zelto_signin_mint", {"access": b}] for b in bad]
        steps += [["zelto_signin_share", {"ticket": b}] for b in bad_tickets]
        sh, answers = run_steps(self, steps)
        self.assertEqual(answers, [{"err": "bad-token"}] * len(bad) + [{"err": "bad-ticket"}] * len(bad_tickets))
        lines = [l for l in signinkit.signin_lines(sh) if not l.startswith("start:")]
        self.assertEqual(lines, ["mint: bad-token"] * len(bad) + ["adopt: bad-ticket"] * len(bad_tickets))
        self.assertEqual([r.path for r in self.signin_requests()], [])
        self.assertIsNone(signinkit.stored_secret())

    def test_credentials_of_any_characters_the_service_issues(self):
        svc = self.service
        u1, u2 = signinkit.uid("odd-at"), signinkit.uid("odd-tk")
        access = "at:%2F \u00e9\"x" + signinkit.token("")
        ticket = "tk:%3A\tq \u00e9\"\n" + signinkit.token("")
        with svc.lock:
            # The test server reads header bytes as Latin-1.
            svc.access[access.encode().decode("latin-1")] = u1
            svc.tickets[ticket] = u2
        _, answers = run_steps(self, [["zelto_signin_mint", {"access": access}],
                                      ["zelto_signin_share", {"ticket": ticket}]])
        self.assertEqual(answers, [{"ok": True}, {"ok": True}])
        (mint,) = self.platform.requests(path="/api/sso/ticket")
        self.assertEqual(mint.header("Authorization").encode("latin-1").decode(), "Bearer " + access)
        self.assertEqual(svc.redeemed[-1], ticket)
        self.assertEqual(signinkit.stored_record()["user_id"], u2)

    def test_switch_off(self):
        _, rt, access = self.service.new_user()
        signinkit.store_secret(signinkit.record_json("u-off", rt))
        steps = [["zelto_signin_state", {}], ["zelto_signin_mint", {"access": access}],
                 ["zelto_signin_share", {"ticket": "x" * 20}], ["zelto_signin_forget", {}],
                 ["zelto_signin_mint", {}]]
        sh, answers = run_steps(self, steps, env={"ZELTO_SHARED_SIGNIN": "0"})
        self.assertEqual(answers[:4], [{"ok": {"signed_in": False}}, {"ok": False}, {"ok": False}, {"ok": False}])
        self.assertIn("invalid argument access", answers[4]["err"])
        self.assertEqual(signinkit.signin_lines(sh), ["start: off"])
        self.assertEqual(self.signin_requests(), [])
        self.assertIsNotNone(signinkit.stored_secret())

    def test_no_vault_without_a_secret_service(self):
        _, _, access = self.service.new_user()
        steps = [["zelto_signin_state", {}], ["zelto_signin_mint", {"access": access}], ["zelto_signin_forget", {}]]
        sh, answers = run_steps(self, steps, env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        self.assertEqual(answers, [{"ok": {"signed_in": False}}, {"err": "no-vault"}, {"err": "no-vault"}])
        self.assertEqual(signinkit.signin_lines(sh),
                         ["start: own sign-in (no-vault)", "mint: no-vault", "forget: no-vault"])
        self.assertIsNone(self.stamp())

    def test_busy_while_another_process_holds_the_lock(self):
        _, _, access = self.service.new_user()
        holder = signinkit.LockHolder(self.dir)
        self.addCleanup(holder.close)
        steps = [["zelto_signin_mint", {"access": access}], ["zelto_signin_forget", {}],
                 ["zelto_signin_forget_here", {}]]
        sh, answers = run_steps(self, steps)
        self.assertEqual(answers, [{"err": "busy"}] * 3)
        self.assertEqual(signinkit.signin_lines(sh),
                         ["start: own sign-in (busy)", "mint: busy", "forget: busy", "forget: busy"])
        self.assertEqual(self.signin_requests(), [])
        # No clean-up: the page stayed.
        self.assertEqual(len(signinkit.page_loads(self.platform)), 1)

    def test_no_from_pages_that_are_not_the_own_page(self):
        # The main window on the second host, and a further window with an
        # admitted label on the panel host: the own-page commands answer "no";
        # the plain forget acts for both.
        own = ["zelto_signin_state", "zelto_signin_mint", "zelto_signin_share", "zelto_signin_forget_here"]
        args = {"zelto_signin_mint": {"access": "a" * 20}, "zelto_signin_share": {"ticket": "t" * 20}}
        probe = [[c, args.get(c, {})] for c in own]

        def probe_js(steps, then=""):
            return STEPS_JS.replace("STEPS", json.dumps(steps)).replace(
                "await zpost({answers: out});",
                "await zpost({where: location.host + location.pathname, answers: out});" + then)

        # Main window on the second host first; then the further window,
        # whose plain forget (last, as it makes the main window clean up).
        signinkit.panel_page(self.platform, probe_js(probe, """
await zcall("zelto_open_window", {url: "https://app.zelto.io/app/sorvel/further", label: "zelto-battle-1"});
"""), path="/elsewhere", host="play.zelto.io", repeat=1)
        signinkit.panel_page(self.platform, probe_js(probe + [["zelto_signin_forget", {}]]),
                           path="/app/sorvel/further", repeat=1)
        signinkit.panel_page(self.platform, 'location.href = "https://play.zelto.io/elsewhere";', repeat=1)
        sh = self.shell()
        for where, tail in (("play.zelto.io/elsewhere", []), ("app.zelto.io/app/sorvel/further", [{"ok": False}])):
            r = self.platform.wait_result(lambda r: r.get("where") == where, timeout=60)
            self.assertEqual(r["answers"], [{"err": "no"}] * 4 + tail, where)
        lines = [l for l in signinkit.signin_lines(sh) if l.startswith("forget")]
        self.assertEqual(lines, ["forget: no record"])
        self.assertEqual([r.path for r in self.signin_requests()], [])

    def test_forget_here_clears_and_returns_to_the_panel_address(self):
        for name, env, word in (("on", {}, "forget: record removed"),
                                ("off", {"ZELTO_SHARED_SIGNIN": "0"}, None)):
            with self.subTest(name):
                self.platform.reset()
                signinkit.clear_secret()
                self.service = signinkit.SigninService(self.platform, name)
                u, rt, _ = self.service.new_user()
                signinkit.store_secret(signinkit.record_json(u, rt))
                self.service.fail["/api/auth/refresh"] = (500, "{}")  # no hand-off: the record stays as stored
                start = "https://app.zelto.io/app/sorvel?from=" + name
                signinkit.panel_page(self.platform, """
if (location.search.includes("from=")) {
  document.cookie = "zsid=before; Path=/; Secure";
  await zcall("zelto_signin_forget_here", {});
} else {
  setTimeout(() => zpost({late: document.cookie}), 3000);
}
""")
                sh = self.shell(args=[start], env=env, name=name)
                self.assertEqual(self.platform.wait_result(lambda r: "page" in r)["page"], start)
                back = self.platform.wait_result(lambda r: r.get("page") == harness.PANEL_URL, timeout=20)
                self.assertEqual(back["cookie"], "")
                # Loaded only after the clear: the old cookie was not sent.
                _, back_load = signinkit.page_loads(self.platform)[:2]
                self.assertNotIn("zsid=", back_load.header("Cookie") or "")
                # Past the watcher's next checks nothing more happens: the
                # command recorded its own sign-out.
                self.assertEqual(self.platform.wait_result(lambda r: "late" in r)["late"], "")
                self.assertEqual(len(signinkit.page_loads(self.platform)), 2)
                lines = [l for l in signinkit.signin_lines(sh) if not l.startswith("start:")]
                expect = ([word] if word else []) + ["forget: this app clears its cookies now"]
                self.assertEqual(lines, expect)
                if word:
                    self.assertIsNone(signinkit.stored_secret())
                    self.assertEqual([l["refreshToken"] for l in self.service.logouts], [rt])
                else:
                    self.assertIsNotNone(signinkit.stored_secret())
                sh.kill()


if __name__ == "__main__":
    harness.main()
