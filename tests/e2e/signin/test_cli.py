"""The command-line modes of the real shell: exact output, exit status, what
they leave in the keyring and the sign-in directory."""

import os

import signinkit
from signinkit import APP, harness

NO_BUS = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
STATE, SIGNOUT = "--zelto-signin-state", "--zelto-signout"
SIGNED_IN = "shared sign-in: signed in\n"
SIGNED_OUT = "shared sign-in: signed out\n"


class Cli(signinkit.SigninTest):
    def test_modes(self):
        # (name, arguments, stored: None | "valid" | "corrupt", extra environment,
        #  logout answer, stdout, stderr, exit status, record kept, stamp written)
        cases = [
            ("state-none", [STATE], None, {}, None, SIGNED_OUT, "", 0, False, False),
            ("state-valid", [STATE], "valid", {}, None, SIGNED_IN, "", 0, True, False),
            ("state-corrupt", [STATE], "corrupt", {}, None, SIGNED_OUT, "", 0, True, False),
            ("state-switch-off", [STATE], "valid", {"ZELTO_SHARED_SIGNIN": "0"}, None, SIGNED_IN, "", 0, True,
             False),
            ("state-no-bus", [STATE], "valid", NO_BUS, None, SIGNED_OUT, "", 0, True, False),
            ("both-flags", ["https://app.zelto.io/x", SIGNOUT, STATE], "valid", {}, None, SIGNED_IN, "", 0, True,
             False),
            ("signout-valid", [SIGNOUT], "valid", {}, (200, "{}"),
             "shared sign-in: signed out (record removed)\n", "", 0, False, True),
            ("signout-none", [SIGNOUT], None, {}, None, "shared sign-in: signed out (no record)\n", "", 0, False,
             True),
            ("signout-corrupt", [SIGNOUT], "corrupt", {}, None, "shared sign-in: signed out (no record)\n", "", 0,
             False, True),
            ("signout-logout-500", ["x", "y", SIGNOUT], "valid", {}, (500, "{}"),
             "shared sign-in: signed out (record removed)\n", "", 0, False, True),
            ("signout-logout-dropped", [SIGNOUT], "valid", {}, "drop",
             "shared sign-in: signed out (record removed)\n", "", 0, False, True),
            ("signout-switch-off", [SIGNOUT], "valid", {"ZELTO_SHARED_SIGNIN": "0"}, (200, "{}"),
             "shared sign-in: signed out (record removed)\n", "", 0, False, True),
            ("signout-no-bus", [SIGNOUT], "valid", NO_BUS, None, "",
             "shared sign-in: sign-out failed (no-vault)\n", 2, True, False),
            # An argument that is not UTF-8 is no flag and does not stop one.
            ("non-utf8-beside", [b"--zelto-signin-state\xff", SIGNOUT], None, {}, None,
             "shared sign-in: signed out (no record)\n", "", 0, False, True),
        ]
        for (name, args, stored, env, logout, out, err, status, kept, stamped) in cases:
            with self.subTest(name):
                self.platform.reset()
                signinkit.clear_secret()
                self.service = signinkit.SigninService(self.platform, name)
                rt = None
                text = None
                if stored == "valid":
                    u, rt, _ = self.service.new_user()
                    text = signinkit.record_json(u, rt)
                elif stored == "corrupt":
                    text = signinkit.record_json("u.dot", signinkit.token("rt"))
                if text:
                    signinkit.store_secret(text)
                if logout == "drop":
                    self.platform.route(APP, "/api/auth/logout", method="POST", drop=True)
                elif logout:
                    self.service.fail["/api/auth/logout"] = logout
                d = os.path.join(self.root, name, "signin")
                sh = self.start_shell(args=args, env=dict(env, ZELTO_SIGNIN_DIR=d), name=name)
                self.assertEqual(sh.wait(timeout=30), status)
                self.assertEqual((sh.stdout(), sh.stderr()), (out, err))
                self.assertEqual(signinkit.stored_secret(), text if kept else None)
                self.assertEqual(os.path.exists(os.path.join(d, "signed-out-at")), stamped)
                logouts = [r.json() for r in self.platform.requests(path="/api/auth/logout")]
                self.assertEqual(logouts, [{"everywhere": True, "refreshToken": rt}] if logout else [])
                self.assertEqual([r.path for r in self.signin_requests() if r.path != "/api/auth/logout"], [])
                # No window: the modes end before the WebKit set-up.
                self.assertFalse(sh.alive())

    def test_signout_while_the_lock_is_held(self):
        u, rt, _ = self.service.new_user()
        text = signinkit.record_json(u, rt)
        signinkit.store_secret(text)
        holder = signinkit.LockHolder(self.dir)
        self.addCleanup(holder.close)
        sh = self.shell(args=[SIGNOUT])
        self.assertEqual(sh.wait(timeout=30), 2)
        self.assertEqual((sh.stdout(), sh.stderr()), ("", "shared sign-in: sign-out failed (busy)\n"))
        self.assertEqual(signinkit.stored_secret(), text)
        self.assertIsNone(self.stamp())
        self.assertEqual(self.signin_requests(), [])

    def test_signout_raises_the_stamp(self):
        self.write_stamp(signinkit.now_ms() + 10 ** 7)  # a clock that went backwards
        before = self.stamp()
        sh = self.shell(args=[SIGNOUT])
        self.assertEqual(sh.wait(timeout=30), 0)
        self.assertEqual(self.stamp(), before + 1)


if __name__ == "__main__":
    harness.main()
