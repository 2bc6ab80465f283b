"""The real shell with its runtime sized to two workers (the test build's
ZELTO_TEST_WORKERS): two catalogue installs stay pending on a package tool
that is held, and zelto_rd_info on an engine that is held; meanwhile
zelto_window_ctl (a task of its own) and zelto_signin_state still answer at
once; once the programs are let go, every pending call gets its answer."""

import base64
import json
import os
import threading

from installed import PANEL_PATH, end_engine, install  # puts tests/e2e and its windows/ on the path
import driver
import harness

DEB = base64.b64encode(b"not really a package").decode()

# One install with a download of its own, left pending in the page.
START_INSTALL = """
const inv = window.__ZELTO_SHELL__.core.invoke;
window.__pending = window.__pending || [];
await inv("zelto_tolvan_begin", {filename: %%s, total: %d});
await inv("zelto_tolvan_chunk", {data: %s});
window.__pending.push(inv("zelto_tolvan_install", {}).then(v => ({ok: v}), e => ({err: String(e)})));
return true;
""" % (len(base64.b64decode(DEB)), json.dumps(DEB))

START_INFO = """
window.__pending.push(window.__ZELTO_SHELL__.core.invoke("zelto_rd_info", {})
  .then(v => ({ok: v}), e => ({err: String(e)})));
return true;
"""

TIMED = """
const t0 = performance.now();
const r = await zcall(%s, %s);
return {r: r, ms: performance.now() - t0};
"""


def holders(path):
    """How many other processes have the FIFO `path` open (a held stub has
    opened it once it is past its log line)."""
    n = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == path:
                    n += 1
                    break
            except OSError:
                pass
    return n


class NoParkedWorker(harness.ShellTest):
    def test_commands_answer_while_installs_and_the_engine_wait(self):
        fifo = os.path.realpath(os.path.join(self.root, "hold"))
        os.mkfifo(fifo)
        # The held stubs read the FIFO until this writer closes it.
        writer = []
        opener = threading.Thread(target=lambda: writer.append(open(fifo, "wb")), daemon=True)
        opener.start()
        engine_pid = os.path.join(self.root, "engine.pid")
        self.addCleanup(end_engine, engine_pid)

        d = driver.Driver(self.platform)
        shell, engine = install(self.root)
        sh = self.start_shell(binary=shell, env={"ZELTO_TEST_WORKERS": "2", "ZELTO_STUB_APT_HOLD": fifo,
                                                 "ZELTO_STUB_ENGINE_HOLD": fifo,
                                                 "ZELTO_STUB_ENGINE_PID": engine_pid})
        try:
            self.assertEqual(d.run("main", "return location.pathname"), PANEL_PATH)
            # The next begin waits until the install before it has taken its
            # download (and its package tool runs).
            for n, name in enumerate(["zelto-one_1.0_amd64.deb", "zelto-two_1.0_amd64.deb"], 1):
                self.assertTrue(d.run("main", START_INSTALL % json.dumps(name)))
                harness.wait_until(lambda: sum(c[0] == "apt-get" for c in sh.stub_calls()) == n, timeout=30,
                                   what="package tool %d to run" % n)
            self.assertTrue(d.run("main", START_INFO))
            # Until all three hold the FIFO, closing it could leave one of
            # them waiting for a writer for ever.
            harness.wait_until(lambda: holders(fifo) == 3, timeout=30,
                               what="the two package tools and the engine to be held")
            self.assertIn([engine, "--zelto-info"], sh.stub_calls())

            # With three tasks waiting and two workers, a task command and a
            # main-thread one still answer at once (a generous bound: only a
            # held worker takes seconds here).
            for cmd, args in (("zelto_window_ctl", {"op": "size", "width": 900, "height": 700}),
                              ("zelto_signin_state", {})):
                with self.subTest(cmd=cmd):
                    out = d.run("main", TIMED % (json.dumps(cmd), json.dumps(args)))
                    self.assertTrue(out["r"]["ok"], out)
                    self.assertLess(out["ms"], 100, out)
            still = d.run("main", "return await Promise.race([Promise.any(window.__pending), "
                                  "new Promise(ok => setTimeout(() => ok('pending'), 200))]);")
            self.assertEqual(still, "pending")
        finally:
            opener.join(timeout=10)
            for w in writer:
                w.close()

        answers = d.run("main", "return await Promise.all(window.__pending);")
        self.assertEqual(answers, [{"ok": {"exit": 0}}, {"ok": {"exit": 0}},
                                   {"ok": {"appdir": os.path.dirname(engine), "id": "stub",
                                           "installed": True, "service": True}}])


if __name__ == "__main__":
    harness.main()
