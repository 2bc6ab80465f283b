#!/usr/bin/python3
"""Update upload throughput through real page calls, in the real shell under
scripts/test-session:

    scripts/test-session /usr/bin/python3 bench/upload/run_bench.py SHELL_OR_BUILD_DIR [MIB] [ROUNDS]

SHELL_OR_BUILD_DIR is the shell binary or a build folder holding
bin/zelto-shell (a Release test build: -DZELTO_TESTING=ON). The panel page
makes MIB MiB of pseudo-random bytes, encodes them as base64 in 2 MiB chunks
beforehand, then times (in the page) zelto_update_begin and one
zelto_update_chunk per chunk until the last answer. The figure is decoded
MB/s (10^6 bytes per second), the median of ROUNDS uploads in one shell.

Baseline: the same page sends the same chunks to a command that does nothing
with them (zelto_app_ready, a synchronous command that reads no arguments),
so the ratio shows what decoding and writing add to the bridge's own cost of
carrying 2 MiB texts.

Per-call breakdown, all medians over the chunks of the timed rounds, in ms:
  page_stringify  JSON.stringify of the call's arguments in the page
  raw_post        a bare postMessage of a text the size of one call, which
                  the shell refuses for its key as soon as it has the text:
                  the page's message assembly, WebKit's transport to the UI
                  process and the engine's string to UTF-8 conversion
  refused         a whole call of a command the access table refuses
  noop            a whole call of the baseline command
  chunk           a whole zelto_update_chunk call
The upload is measured a second time with the shell's temporary folder (so
the download file) on tmpfs, which takes the file system's own cost of
appending 2 MiB out of the figure ("tmpfs_mb_per_s").
With the build folder's bench_upload_message (built with
-DZELTO_BUILD_BENCH=ON) the native pieces are measured too.

Prints one line with the figure and its goal, and as the last line one JSON
object: {"mb_per_s", "baseline_mb_per_s", "tmpfs_mb_per_s", "goal_mb_per_s",
"mib", "rounds", "per_call_ms", "native_ms"}.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "platform"))
import harness  # noqa: E402

GOAL_MB_PER_S = 100

target = os.path.abspath(sys.argv[1])
shell = os.path.join(target, "bin", "zelto-shell") if os.path.isdir(target) else target
build = target if os.path.isdir(target) else os.path.dirname(os.path.dirname(target))
os.environ["ZELTO_SHELL"] = shell
mib = int(sys.argv[2]) if len(sys.argv) > 2 else 64
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3

PAGE = """<script>
(async () => {
  const api = window.__ZELTO_SHELL__.core;
  const mh = window.webkit.messageHandlers.zelto_ipc;
  const CHUNK = 2 * 1024 * 1024, TOTAL = MIB * 1024 * 1024;
  // Distinct bytes per chunk, made and encoded before any timing.
  const chunks = [];
  for (let off = 0; off < TOTAL; off += CHUNK) {
    const b = new Uint8Array(Math.min(CHUNK, TOTAL - off));
    let x = (off / CHUNK + 1) * 2654435761 >>> 0;
    for (let i = 0; i < b.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; b[i] = x & 255; }
    let s = "";
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
    chunks.push(btoa(s));
  }
  const upload = [], baseline = [];
  const per = {page_stringify: [], raw_post: [], refused: [], noop: [], chunk: []};
  const time = async (list, f) => { const t = performance.now(); await f(); list.push(performance.now() - t); };
  try {
    for (let r = 0; r < ROUNDS + 1; r++) {
      const keep = r > 0;  // the first round warms up
      let t0 = performance.now();
      await api.invoke("zelto_update_begin", {filename: "bench-" + r + ".AppImage", total: TOTAL});
      let last = 0;
      for (const c of chunks) {
        const t = performance.now();
        last = await api.invoke("zelto_update_chunk", {data: c});
        if (keep) per.chunk.push(performance.now() - t);
      }
      const up = performance.now() - t0;
      if (last !== TOTAL) throw "wrote " + last + " of " + TOTAL;
      t0 = performance.now();
      for (const c of chunks) {
        const t = performance.now();
        await api.invoke("zelto_app_ready", {data: c});
        if (keep) per.noop.push(performance.now() - t);
      }
      const base = performance.now() - t0;
      if (keep) { upload.push(up); baseline.push(base); }
      if (!keep || !BREAKDOWN) continue;
      for (const c of chunks) {
        await time(per.page_stringify, () => JSON.stringify({data: c}));
        const text = '{"k":"' + "0".repeat(64) + '","c":"zelto_update_chunk","a":' + JSON.stringify({data: c}) + '}';
        let answer;
        await time(per.raw_post, async () => { answer = await mh.postMessage(text); });
        if (!String(answer).includes("invalid invoke key")) throw "raw post answered " + answer;
        await time(per.refused, () => api.invoke("zelto_bench_refused", {data: c}).then(
          () => { throw "a refused command was answered"; }, () => {}));
      }
    }
    zpost({upload, baseline, per});
  } catch (e) {
    zpost({error: String(e)});
  }
})();
</script>"""


class Bench(harness.ShellTest):
    def runTest(self):
        pass


def native_breakdown():
    """Medians of the native pieces, ms per 2 MiB call; {} when not built."""
    prog = os.path.join(build, "bench", "upload", "bench_upload_message")
    if not os.path.exists(prog):
        return {}
    r = subprocess.run([prog, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                        "--benchmark_format=json"], capture_output=True, text=True, check=True)
    out = {}
    for b in json.loads(r.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
            out[b["run_name"].replace("BM_", "")] = round(b["real_time"] * scale, 3)
    return out


def upload(breakdown, env=None):
    """One shell, one page run: the page's result."""
    t = Bench()
    t.setUp()
    try:
        t.platform.page(harness.APP, harness.PANEL_PATH,
                        PAGE.replace("MIB", str(mib)).replace("ROUNDS", str(rounds))
                        .replace("BREAKDOWN", "true" if breakdown else "false"))
        sh = t.start_shell(env=env)
        r = t.platform.wait_result(timeout=900)
        if "error" in r:
            raise SystemExit("upload failed: %s\n%s" % (r["error"], sh.stderr()))
        return r
    finally:
        t.tearDown()


def main():
    size = mib * 1024 * 1024
    r = upload(True)
    shm = tempfile.mkdtemp(prefix="zelto-bench-", dir="/dev/shm")
    try:
        fast = upload(False, env={"TMPDIR": shm})
    finally:
        shutil.rmtree(shm, ignore_errors=True)
    up = statistics.median(r["upload"]) / 1000
    base = statistics.median(r["baseline"]) / 1000
    tmpfs = size / (statistics.median(fast["upload"]) / 1000) / 1e6
    per = {k: round(statistics.median(v), 2) for k, v in r["per"].items()}
    native = native_breakdown()
    mb = size / up / 1e6
    print("per call (2 MiB, ms): " + ", ".join("%s %.2f" % kv for kv in per.items()))
    if native:
        print("native pieces (2 MiB, ms): " + ", ".join("%s %.2f" % kv for kv in native.items()))
    print("same upload with the download folder on tmpfs: %.0f MB/s" % tmpfs)
    print("upload of %d MiB through page calls: %.0f MB/s of decoded bytes (goal >= %d MB/s: %s)" %
          (mib, mb, GOAL_MB_PER_S, "met" if mb >= GOAL_MB_PER_S else "NOT met"))
    print(json.dumps({"mb_per_s": mb, "baseline_mb_per_s": size / base / 1e6, "tmpfs_mb_per_s": tmpfs,
                      "goal_mb_per_s": GOAL_MB_PER_S, "mib": mib, "rounds": rounds, "per_call_ms": per,
                      "native_ms": native}))


if __name__ == "__main__":
    main()
