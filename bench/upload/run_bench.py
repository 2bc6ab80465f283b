#!/usr/bin/python3
"""Update upload throughput through real page calls, in the real shell under
scripts/test-session:

    scripts/test-session /usr/bin/python3 bench/upload/run_bench.py SHELL_BINARY [MIB] [ROUNDS]

The panel page makes MIB MiB of bytes, encodes them as base64 in 2 MiB
chunks beforehand, then times (in the page) zelto_update_begin and one
zelto_update_chunk per chunk until the last answer. The figure is decoded
MB/s (10^6 bytes per second), the median of ROUNDS uploads in one shell.
Baseline: the same page sends the same chunks to a command that does
nothing with them (zelto_app_ready, a synchronous command that reads no
arguments), so the ratio shows what the decoding and
writing add to the bridge's own cost of carrying 2 MiB texts. Prints one
JSON line: {"mb_per_s", "baseline_mb_per_s", "mib", "rounds"}.
"""

import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402

os.environ["ZELTO_SHELL"] = os.path.abspath(sys.argv[1])
mib = int(sys.argv[2]) if len(sys.argv) > 2 else 64
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3

PAGE = """<script>
(async () => {
  const api = window.__ZELTO_SHELL__.core;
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
  try {
    for (let r = 0; r < ROUNDS + 1; r++) {
      let t0 = performance.now();
      await api.invoke("zelto_update_begin", {filename: "bench-" + r + ".AppImage", total: TOTAL});
      let last = 0;
      for (const c of chunks) last = await api.invoke("zelto_update_chunk", {data: c});
      const up = performance.now() - t0;
      if (last !== TOTAL) throw "wrote " + last + " of " + TOTAL;
      t0 = performance.now();
      for (const c of chunks) await api.invoke("zelto_app_ready", {data: c});
      const base = performance.now() - t0;
      if (r > 0) { upload.push(up); baseline.push(base); }  // the first round warms up
    }
    zpost({upload, baseline});
  } catch (e) {
    zpost({error: String(e)});
  }
})();
</script>"""


class Bench(harness.ShellTest):
    def runTest(self):
        pass


def main():
    t = Bench()
    t.setUp()
    try:
        t.platform.page(harness.APP, harness.PANEL_PATH,
                        PAGE.replace("MIB", str(mib)).replace("ROUNDS", str(rounds)))
        sh = t.start_shell()
        r = t.platform.wait_result(timeout=600)
        if "error" in r:
            raise SystemExit("upload failed: %s\n%s" % (r["error"], sh.stderr()))
        size = mib * 1024 * 1024
        up = statistics.median(r["upload"]) / 1000
        base = statistics.median(r["baseline"]) / 1000
        print(json.dumps({"mb_per_s": size / up / 1e6, "baseline_mb_per_s": size / base / 1e6,
                          "mib": mib, "rounds": rounds}))
    finally:
        t.tearDown()


if __name__ == "__main__":
    main()
