#!/usr/bin/python3
"""Runs the framework benchmarks (inside scripts/test-session) and prints the
figures with their ratios against the baselines measured in the same run.

    run_bench.py BUILD_DIR_OF_bench/desk [ROUNDS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

d = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")


def start_once(prog):
    with tempfile.TemporaryDirectory() as home:
        e = dict(env, HOME=home, XDG_DATA_HOME=home + "/d", XDG_CACHE_HOME=home + "/c")
        t0 = time.monotonic()
        p = subprocess.Popen([os.path.join(d, prog)], env=e, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        line = p.stdout.readline().decode()
        t = time.monotonic() - t0
        p.wait(timeout=30)
        return t * 1000, int(line.split()[1])


out = {}
for prog in ("desk-bench-start", "desk-bench-start-bare"):
    start_once(prog)  # warm the page cache
res = {"desk-bench-start": [], "desk-bench-start-bare": []}
for _ in range(rounds):
    for prog in res:
        res[prog].append(start_once(prog))
for prog, v in res.items():
    out[prog] = {"ms": statistics.median(x[0] for x in v), "rss_kb": statistics.median(x[1] for x in v)}
print("start-up to load-finished: framework %.0f ms, bare %.0f ms, ratio %.3f" % (
    out["desk-bench-start"]["ms"], out["desk-bench-start-bare"]["ms"],
    out["desk-bench-start"]["ms"] / out["desk-bench-start-bare"]["ms"]))
print("RSS (UI + web + network processes): framework %.0f MB, bare %.0f MB, ratio %.3f" % (
    out["desk-bench-start"]["rss_kb"] / 1024, out["desk-bench-start-bare"]["rss_kb"] / 1024,
    out["desk-bench-start"]["rss_kb"] / out["desk-bench-start-bare"]["rss_kb"]))

with tempfile.TemporaryDirectory() as home:
    e = dict(env, HOME=home, XDG_DATA_HOME=home + "/d", XDG_CACHE_HOME=home + "/c")
    r = subprocess.run([os.path.join(d, "desk-bench-invoke")], env=e, capture_output=True, timeout=120)
    v = json.loads(r.stdout.decode().strip().splitlines()[-1])
print("invoke round trip: framework %.1f us, raw script message %.1f us, ratio %.3f "
      "(median of paired rounds)" % (v["desk"], v["bare"], v["ratio"]))
