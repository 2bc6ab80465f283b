"""The shell's main paths in the sanitizer build, watched by AddressSanitizer,
UndefinedBehaviorSanitizer and the leak checker: start-up with the sign-in
hand-off, a few commands (one refused by the table, one with a bad argument),
a sign-in round trip with zelto_signin_share against the test platform's
sign-in API, an update uploaded with begin and chunks and installed, and the
exit that follows. Passes only when the shell exits with 0 and the
sanitizers report nothing that the suppression file does not name.

The web process is WebKit's own program, not instrumented; only the shell's
process is checked."""

import base64
import glob
import json
import os
import re

import signinkit
from signinkit import APP, harness

# A program that the update install starts: it records that it ran.
PROGRAM = b"#!/bin/sh\n: > \"$ZELTO_TEST_RAN\"\n"

STEPS_JS = """
const out = {};
out.version = await zcall("plugin:app|version", {});
out.refused = await zcall("plugin:window|set_size", {});
out.tts = await zcall("tts_available", {});
out.size = await zcall("zelto_window_ctl", {op: "size", width: 900, height: 700});
out.state0 = await zcall("zelto_signin_state", {});
const t0 = performance.now();
out.share = await zcall("zelto_signin_share", {ticket: TICKET});
out.share_ms = performance.now() - t0;
out.state1 = await zcall("zelto_signin_state", {});
out.bad_total = await zcall("zelto_update_begin", {filename: "x.AppImage", total: -1});
out.begin = await zcall("zelto_update_begin", {filename: "Zelto Tool.AppImage", total: TOTAL});
out.written = [];
for (const c of CHUNKS) out.written.push(await zcall("zelto_update_chunk", {data: c}));
out.install = await zcall("zelto_update_install", {});
await zpost({answers: out});
"""

# A report's first line, per tool.
REPORT = re.compile(r"^(==\d+==ERROR: (AddressSanitizer|LeakSanitizer)|.*runtime error: )", re.M)


def sanitizer_env(root):
    logs = os.path.join(root, "sanitizers")
    os.makedirs(logs, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    return logs, {
        "LD_PRELOAD": os.environ["ZELTO_LEAK_SHIM"],
        # The shim is preloaded ahead of the sanitizer runtime on purpose.
        "ASAN_OPTIONS": "detect_leaks=1:verify_asan_link_order=0:abort_on_error=0:halt_on_error=1:"
                        "log_path=%s/asan" % logs,
        "LSAN_OPTIONS": "suppressions=%s/lsan.supp:print_suppressions=0" % here,
        "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:suppressions=%s/ubsan.supp" % here,
    }


def reports(logs, shell):
    """Every sanitizer report: in the log files, and on the shell's standard
    error (where the undefined-behaviour checker writes)."""
    found = []
    for path in sorted(glob.glob(os.path.join(logs, "*"))):
        with open(path, errors="replace") as f:
            text = f.read()
        if REPORT.search(text):
            found.append("%s:\n%s" % (os.path.basename(path), text))
    if REPORT.search(shell.stderr()):
        found.append("stderr:\n" + shell.stderr())
    return found


class Memcheck(signinkit.SigninTest):
    def run_main_paths(self, extra_env=None):
        """Runs the page's steps in a sanitizer-watched shell until it exits;
        (answers, exit code, sanitizer reports, shell)."""
        user = signinkit.uid("mem")
        ticket = self.service.issue_ticket(user)
        pieces = [PROGRAM[:10], PROGRAM[10:11], PROGRAM[11:]]
        script = (STEPS_JS.replace("TICKET", json.dumps(ticket))
                  .replace("TOTAL", str(len(PROGRAM)))
                  .replace("CHUNKS", json.dumps([base64.b64encode(p).decode() for p in pieces])))
        signinkit.panel_page(self.platform, script, repeat=1)

        logs, env = sanitizer_env(self.root)
        self.ran = os.path.join(self.root, "ran")
        env["ZELTO_TEST_RAN"] = self.ran
        env.update(extra_env or {})
        sh = self.shell(env=env)
        a = self.platform.wait_result(lambda r: "answers" in r, timeout=120)["answers"]
        code = sh.wait(timeout=60)
        self.user = user
        return a, code, reports(logs, sh), sh

    def test_main_paths_report_nothing(self):
        a, code, found, sh = self.run_main_paths()
        self.assertEqual(found, [], "sanitizer reports:\n" + "\n".join(found))
        self.assertEqual(code, 0, sh.stderr())
        # The leak pass ran at the shell's exit (it prints this only when it
        # found nothing).
        self.assertIn("memcheck: leak check passed", sh.stderr())

        path = os.path.join(sh.tmp, "zelto-update", "ZeltoTool.AppImage")
        self.assertEqual(a["version"], {"ok": "1.1.0"})
        self.assertEqual(a["refused"], {"err": "command plugin:window|set_size is not allowed here"})
        self.assertIn("ok", a["tts"])
        self.assertEqual(a["size"], {"ok": None})
        self.assertEqual(a["state0"], {"ok": {"signed_in": False}})
        self.assertEqual(a["share"], {"ok": True},
                         "%s\nshare took %.0f ms; sign-in requests: %r" % (
                             sh.stderr(), a["share_ms"], [(r.method, r.path) for r in self.signin_requests()]))
        self.assertEqual(a["state1"], {"ok": {"signed_in": True}})
        self.assertTrue(a["bad_total"]["err"].startswith(
            "invalid argument total for command zelto_update_begin: "), a["bad_total"])
        self.assertEqual(a["begin"], {"ok": path})
        self.assertEqual(a["written"], [{"ok": 10}, {"ok": 11}, {"ok": len(PROGRAM)}])
        self.assertEqual(a["install"], {"ok": path})
        self.assertEqual(signinkit.stored_record()["user_id"], self.user)
        harness.wait_until(lambda: os.path.exists(self.ran), timeout=20, what="the update to run")

    def test_a_dropped_allocation_is_reported(self):
        # The same run with one GLib string made and dropped at start-up: the
        # leak pass must name it, through the suppressions, and fail the exit.
        _, code, found, sh = self.run_main_paths({"ZELTO_MEMCHECK_SELFTEST": "1"})
        self.assertEqual(len(found), 1, "\n".join(found) + sh.stderr())
        self.assertIn("LeakSanitizer: detected memory leaks", found[0])
        # Frame pointers end at GLib's allocator, so the size names it.
        dropped = len("memcheck self-test: this string is never freed") + 1
        self.assertIn("Direct leak of %d byte(s) in 1 object(s)" % dropped, found[0])
        self.assertIn("g_malloc", found[0])
        self.assertNotEqual(code, 0)
        self.assertNotIn("memcheck: leak check passed", sh.stderr())


if __name__ == "__main__":
    harness.main()
