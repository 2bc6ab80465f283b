"""Window labels and the local page through the framework itself: the probe
program opens windows under labels the shell never gives, with the shell's
own access table."""

import os

import harness
from harness import APP

PROBE = os.environ.get("ZELTO_PROBE", "")


class Labels(harness.ShellTest):
    def test_labels_and_local_page(self):
        page = "https://app.zelto.io/app/probe"
        cases = [
            ("main", page, True),
            ("private-", page, True),
            ("private-abc", page, True),
            ("zelto-battle-", page, True),
            ("zelto-battle-7", page, True),
            ("private-local", "app:index.html", True),
            ("zelto-game", page, False),
            ("Main", page, False),
            ("mainx", page, False),
            ("xprivate-y", page, False),
            ("zelto-game-local", "app:index.html", False),
        ]
        self.platform.page(APP, "/app/probe", "<title>probe</title>")
        sh = self.start_shell(args=["%s=%s" % (label, url) for label, url, _ in cases], binary=PROBE)
        for label, url, admitted in cases:
            with self.subTest(label=label):
                r = self.platform.wait_result(lambda r: r.get("probe") == label)
                self.assertEqual(r["api"], "object")
                self.assertTrue(r["proto_writable"])
                if admitted:
                    self.assertEqual(r["version"], {"ok": True, "value": "1.1.0"})
                    # Admitted shell commands reach the application's handler
                    # (the probe has none).
                    self.assertEqual(r["shell"], {"ok": False, "error": "command tts_available not found"})
                else:
                    self.assertEqual(r["version"],
                                     {"ok": False, "error": "command plugin:app|version is not allowed here"})
                    self.assertEqual(r["shell"],
                                     {"ok": False, "error": "command tts_available is not allowed here"})
                if url.startswith("app:"):
                    self.assertEqual(r["where"], "zelto://localhost/index.html")
                    self.assertFalse(r["csp"])
                    self.assertEqual(r["html"].replace("\n", ""), "<html><head></head><body></body></html>")
        self.assertTrue(sh.alive())

    def test_certificates_the_ca_did_not_issue_still_fail(self):
        # play.zelto.io answers with a self-signed certificate, evil.test with
        # the CA's certificate for another name; other.test is the control.
        self.platform.set_tls("play.zelto.io", "selfsigned")
        self.platform.set_tls("evil.test", "wrongname")
        for host in ("play.zelto.io", "evil.test", "other.test"):
            self.platform.page(host, "/app/probe", "<title>probe</title>")
        sh = self.start_shell(args=["main=https://play.zelto.io/app/probe", "private-a=https://evil.test/app/probe",
                                    "private-b=https://other.test/app/probe"], binary=PROBE)
        self.platform.wait_result(lambda r: r.get("probe") == "private-b")
        failed = harness.wait_until(lambda: set(l.split()[1] for l in sh.stdout().splitlines()
                                                 if l.startswith("load-failed")) >= {"main", "private-a"} and
                                    sh.stdout(), what="both loads failing")
        self.assertIn("load-failed main https://play.zelto.io/app/probe", failed)
        self.assertIn("load-failed private-a https://evil.test/app/probe", failed)
        self.assertEqual(self.platform.requests(host="play.zelto.io"), [])
        self.assertEqual(self.platform.requests(host="evil.test"), [])
        # What those windows show instead is WebKit's error page, which
        # reports the failed address but is not that page: refused.
        for label in ("main", "private-a"):
            r = self.platform.wait_result(lambda r: r.get("probe") == label)
            self.assertEqual(r["where"], "about:blank")
            self.assertEqual(r["version"], {"ok": False, "error": "command plugin:app|version is not allowed here"})

if __name__ == "__main__":
    harness.main()
