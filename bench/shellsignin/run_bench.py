#!/usr/bin/python3
"""Whole-process figures of the shell's sign-in, inside scripts/test-session:

- start-up until the main window's first panel request, with shared sign-in
  off (the baseline), with no stored record, and with a full hand-off
  (refresh + ticket + the session hand-off address), medians of ROUNDS
  interleaved starts of each, after one unmeasured start of each, and each
  kind's ratio to sign-in off as the median of its per-round ratios;
- the shell process's own CPU time over 30 s of idling with the watcher on,
  beside the same with shared sign-in off (not with --starts).

    run_bench.py SHELL_BINARY [ROUNDS] [--starts]

The last line is JSON with the three start medians in ms and, under "ratio",
the three ratios, for bench/run.
"""
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "signin"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "platform"))
import signinkit as support  # noqa: E402
from signinkit import APP, harness  # noqa: E402

args = [a for a in sys.argv[1:] if not a.startswith("--")]
os.environ["ZELTO_SHELL"] = args[0]
rounds = int(args[1]) if len(args) > 1 else 5
starts_only = "--starts" in sys.argv


class Bench(support.SigninTest):
    def runTest(self):
        pass


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


# Every start begins this long after the previous one has ended and its own
# record is in place: the teardown of a shell (its web and network processes,
# the X server's and the keyring's work) and the record's write must not fall
# into the next measured start, whatever its kind.
SETTLE_S = 0.5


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
    time.sleep(SETTLE_S)
    t0 = time.monotonic()
    sh = t.shell(env=env, name="%s-%f" % (mode, t0))
    t.platform.wait_request(host=APP, path=harness.PANEL_PATH, method="GET", timeout=60)
    ms = (time.monotonic() - t0) * 1000
    sh.kill()
    gone(sh.pid)
    return ms


def gone(pgid, timeout=10):
    """Waits until every process of the shell's group has ended, so that one
    start's teardown does not share the machine with the next start."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            os.killpg(pgid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.02)


def main():
    t = Bench()
    t.setUp()
    try:
        modes = ["off", "no-record", "handoff"]
        for m in modes:  # warm caches: each kind's first start is not measured
            first_request(t, m)
        res = {m: [] for m in modes}
        for i in range(rounds):
            # A different order each round: no mode always follows another.
            for m in modes[i % 3:] + modes[:i % 3]:
                res[m].append(first_request(t, m))
        # Over a run the machine's load drifts by more than two starts a few
        # seconds apart differ: each start is compared with the start with
        # sign-in off of its own round, and the ratio is the median of those.
        ratio = {m: statistics.median(a / b for a, b in zip(v, res["off"])) for m, v in res.items()}
        base = statistics.median(res["off"])
        for m, v in res.items():
            q = statistics.quantiles(v, n=4)
            print("start to first panel request, %-9s %7.1f ms  (x%.3f of sign-in off in the same round, "
                  "x%.3f of its median; quartiles %.0f-%.0f ms)"
                  % (m, statistics.median(v), ratio[m], statistics.median(v) / base, q[0], q[2]))
        if starts_only:
            out = {m: round(statistics.median(v), 1) for m, v in res.items()}
            out["ratio"] = {m: round(ratio[m], 4) for m in modes}
            print(json.dumps(out))
            return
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
