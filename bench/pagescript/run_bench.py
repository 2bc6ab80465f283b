#!/usr/bin/python3
"""Install bridge throughput and memory against a plain page download, in the
real shell under scripts/test-session:

    scripts/test-session /usr/bin/python3 bench/pagescript/run_bench.py BUILD/bin/zelto-shell [MB] [ROUNDS]

Baseline: the catalogue page fetches the file and reads its body to the end
(same proxy, same TLS, nothing kept). Bridge: the page asks the install
bridge to install the same file (fetch, base64 in 2 MiB batches, chunk
commands, install copy into Applications). Each runs in a shell of its own,
so the peak resident sizes (VmHWM) of the shell and its web process compare.
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "platform"))
import harness  # noqa: E402

shell = sys.argv[1]
mb = int(sys.argv[2]) if len(sys.argv) > 2 else 32
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
os.environ["ZELTO_SHELL"] = os.path.abspath(shell)

PAGE = """<script>
var replies = [];
addEventListener('message', function (e) { if (e.data && e.data.zeltoTolvanReply === 1) replies.push(e.data); });
function until(f) { return new Promise(function (ok) { (function p() { f() ? ok() : setTimeout(p, 2); })(); }); }
async function plain() {
  var t = performance.now(), n = 0;
  var reader = (await fetch('/files/Zelto-Bench.AppImage', {credentials: 'include'})).body.getReader();
  for (;;) { var r = await reader.read(); if (r.done) break; n += r.value.length; }
  return [performance.now() - t, n];
}
async function bridge(i) {
  var t = performance.now();
  postMessage({zeltoTolvan: 1, op: 'install', key: 'b' + i, url: '/files/Zelto-Bench.AppImage'}, '*');
  await until(function () { return replies.some(function (r) { return r.key === 'b' + i && r.op === 'state' &&
      /^(installed|failed|cancelled)$/.test(r.state); }); });
  var last = replies.filter(function (r) { return r.key === 'b' + i && r.op === 'state'; }).pop();
  if (last.state !== 'installed') throw new Error(last.state + ': ' + last.reason);
  return [performance.now() - t, 0];
}
(async function () {
  var times = [];
  try {
    for (var i = 0; i < ROUNDS + 1; i++) times.push(await (MODE === 'plain' ? plain() : bridge(i)));
    zpost({times: times.slice(1)});
  } catch (e) { zpost({error: String(e)}); }
})();
</script>"""


def peak_kb(pid):
    def hwm(p):
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            return 0
        return 0
    web = 0
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % d, "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        if ppid == pid and b"WebKitWebProcess" in cmd:
            web = max(web, hwm(int(d)))
    return hwm(pid), web


class Bench(harness.ShellTest):
    def run_mode(self, mode, data):
        self.platform.reset()
        self.platform.route(harness.APP, "/files/Zelto-Bench.AppImage", body=data,
                            content_type="application/octet-stream")
        self.platform.page(harness.APP, "/app/tolvan-desktop/bench",
                           PAGE.replace("MODE", repr(mode)).replace("ROUNDS", str(rounds)))
        sh = self.start_shell(args=["https://app.zelto.io/app/tolvan-desktop/bench"],
                              env={"ZELTO_SHARED_SIGNIN": "0"})
        r = self.platform.wait_result(lambda r: "times" in r or "error" in r, timeout=600)
        self.assertNotIn("error", r)
        ui, web = peak_kb(sh.pid)
        sh.kill()
        return statistics.median(t[0] for t in r["times"]), ui, web

    def test_bench(self):
        data = bytes((i * 31 + 7) % 251 for i in range(mb << 20))
        plain = self.run_mode("plain", data)
        bridge = self.run_mode("bridge", data)
        print("\n%d MiB, median of %d rounds" % (mb, rounds))
        print("page download only: %.0f ms (%.0f MiB/s)" % (plain[0], mb * 1000 / plain[0]))
        print("install bridge:     %.0f ms (%.0f MiB/s), ratio %.2f" % (
            bridge[0], mb * 1000 / bridge[0], bridge[0] / plain[0]))
        print("peak RSS shell process: plain %.0f MB, bridge %.0f MB" % (plain[1] / 1024, bridge[1] / 1024))
        print("peak RSS web process:   plain %.0f MB, bridge %.0f MB (difference %.0f MB)" % (
            plain[2] / 1024, bridge[2] / 1024, (bridge[2] - plain[2]) / 1024))


if __name__ == "__main__":
    import unittest
    unittest.main(argv=sys.argv[:1], verbosity=1)
