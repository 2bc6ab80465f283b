"""Window labels and the local page through the framework itself: the probe
program opens windows under labels the shell never gives, with the shell's
own access table."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
from harness import APP  # noqa: E402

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


if __name__ == "__main__":
    harness.main()
