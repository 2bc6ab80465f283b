"""The real shell with its runtime sized to two workers (the test build's
ZELTO_TEST_WORKERS): two catalogue installs stay pending on a package tool
that is held, and meanwhile zelto_window_ctl (a task of its own) and
zelto_signin_state still answer at once; once the tool is let go, every
pending call gets its answer."""

import base64
import json
import os
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "windows"))
import driver  # noqa: E402
import harness  # noqa: E402

DEB = base64.b64encode(b"not really a package").decode()

# One install with a download of its own, left pending in the page.
START_INSTALL = """
const inv = window.__ZELTO_SHELL__.core.invoke;
window.__installs = window.__installs || [];
await inv("zelto_tolvan_begin", {filename: %%s, total: %d});
await inv("zelto_tolvan_chunk", {data: %s});
window.__installs.push(inv("zelto_tolvan_install", {}).then(v => ({ok: v}), e => ({err: String(e)})));
return true;
""" % (len(base64.b64decode(DEB)), json.dumps(DEB))

TIMED = """
const t0 = performance.now();
const r = await zcall(%s, %s);
return {r: r, ms: performance.now() - t0};
"""


class NoParkedWorker(harness.ShellTest):
    def test_commands_answer_while_installs_wait(self):
        fifo = os.path.join(self.root, "hold")
        os.mkfifo(fifo)
        # The package tool stubs read the FIFO until this writer closes it.
        writer = []
        opener = threading.Thread(target=lambda: writer.append(open(fifo, "wb")), daemon=True)
        opener.start()

        d = driver.Driver(self.platform)
        sh = self.start_shell(env={"ZELTO_TEST_WORKERS": "2", "ZELTO_STUB_APT_HOLD": fifo})
        try:
            self.assertEqual(d.run("main", "return location.pathname"), "/app/sorvel")
            # The next begin waits until the install before it has taken its
            # download (and its package tool runs).
            for n, name in enumerate(["zelto-one_1.0_amd64.deb", "zelto-two_1.0_amd64.deb"], 1):
                self.assertTrue(d.run("main", START_INSTALL % json.dumps(name)))
                harness.wait_until(lambda: sum(c[0] == "apt-get" for c in sh.stub_calls()) == n, timeout=30,
                                   what="package tool %d to run" % n)

            # With both workers' tasks waiting, a task command and a main-thread
            # one still answer at once (a generous bound: only a held worker
            # takes seconds here).
            for cmd, args in (("zelto_window_ctl", {"op": "size", "width": 900, "height": 700}),
                              ("zelto_signin_state", {})):
                with self.subTest(cmd=cmd):
                    out = d.run("main", TIMED % (json.dumps(cmd), json.dumps(args)))
                    self.assertTrue(out["r"]["ok"], out)
                    self.assertLess(out["ms"], 100, out)
            pending = d.run("main", "return await Promise.race([Promise.all(window.__installs), "
                                    "new Promise(ok => setTimeout(() => ok('pending'), 200))]);")
            self.assertEqual(pending, "pending")
        finally:
            opener.join(timeout=10)
            for w in writer:
                w.close()

        answers = d.run("main", "return await Promise.all(window.__installs);")
        self.assertEqual(answers, [{"ok": {"exit": 0}}, {"ok": {"exit": 0}}])


if __name__ == "__main__":
    harness.main()
