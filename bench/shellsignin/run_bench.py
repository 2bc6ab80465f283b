#!/usr/bin/python3
"""Whole-process figures of the shell's sign-in, inside scripts/test-session:

- start-up until the main window's first panel request, with shared sign-in
  off (the baseline), with no stored record, and with a full hand-off
  (refresh + ticket + the session hand-off address), medians of ROUNDS;
- the shell process's own CPU time over 30 s of idling with the watcher on,
  beside the same with shared sign-in off.

    run_bench.py SHELL_BINARY [ROUNDS]
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "signin"))
import support  # noqa: E402
from support import APP, harness  # noqa: E402

os.environ["ZELTO_SHELL"] = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5


class Bench(support.SigninTest):
    def runTest(self):
        pass


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def first_request(t, mode):
    t.platform.reset()
    support.clear_secret()
    t.service = support.SigninService(t.platform, "bench")
    support.panel_page(t.platform, "")
    env = {}
    if mode == "off":
        env["ZELTO_SHARED_SIGNIN"] = "0"
    if mode == "handoff":
        u, rt, _ = t.service.new_user()
        support.store_secret(support.record_json(u, rt))
    t0 = time.monotonic()
    sh = t.shell(env=env, name="%s-%f" % (mode, t0))
    t.platform.wait_request(host=APP, path=harness.PANEL_PATH, method="GET", timeout=60)
    ms = (time.monotonic() - t0) * 1000
    sh.kill()
    return ms


def main():
    t = Bench()
    t.setUp()
    try:
        first_request(t, "off")  # warm caches
        res = {m: [] for m in ("off", "no-record", "handoff")}
        for _ in range(rounds):
            for m in res:
                res[m].append(first_request(t, m))
        base = statistics.median(res["off"])
        for m, v in res.items():
            med = statistics.median(v)
            print("start to first panel request, %-9s %7.1f ms  (x%.2f of sign-in off)" % (m, med, med / base))
        idle = {}
        for m, env in (("off", {"ZELTO_SHARED_SIGNIN": "0"}), ("on", {})):
            t.platform.reset()
            support.panel_page(t.platform, "")
            sh = t.shell(env=env, name="idle-" + m)
            t.platform.wait_request(host=APP, path=harness.PANEL_PATH, method="GET", timeout=60)
            time.sleep(3)  # let the page settle before the measured span
            c0 = cpu_ms(sh.pid)
            time.sleep(30)
            idle[m] = cpu_ms(sh.pid) - c0
            sh.kill()
        print("shell process CPU over 30 s idle: watcher on %.0f ms, sign-in off %.0f ms, difference %.0f ms"
              % (idle["on"], idle["off"], idle["on"] - idle["off"]))
    finally:
        t.tearDown()


main()
