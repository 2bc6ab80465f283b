"""A page of the panel uploads an update in base64 chunks, sees the progress
events, installs it; the started program keeps running and the shell exits
with status 0 shortly after answering."""

import base64
import json
import os
import signal
import stat
import time

import harness

# What the update records when it runs: its pid, its mode bits, its arguments.
PROGRAM = (b"#!/bin/sh\n"
           b"out=\"$ZELTO_TEST_RAN\"\n"
           b"{ echo $$; stat -c %a \"$0\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n"
           b"exec sleep 30\n")

PAGE = """
<script>
(async () => {
  const api = window.__ZELTO_SHELL__;
  const events = [];
  await api.event.listen("zelto://update-progress", (e) => events.push(e.payload));
  const order = [];
  await api.event.listen("zelto://update-progress", (e) => order.push(Object.keys(e.payload)));
  const r = {};
  const call = (cmd, args) => api.core.invoke(cmd, args).then(
      (v) => ({ok: v}), (e) => ({err: e}));
  r.early = await call("zelto_update_chunk", {data: "QUJD"});
  r.begin = await call("zelto_update_begin", {filename: FILENAME, total: TOTAL});
  r.bad = await call("zelto_update_chunk", {data: "QU-D"});
  r.written = [];
  for (const c of CHUNKS) r.written.push(await call("zelto_update_chunk", {data: c}));
  for (let i = 0; i < 200 && events.length < CHUNKS.length; i++)
    await new Promise((ok) => setTimeout(ok, 10));
  r.events = events;
  r.order = order;
  r.install = await call("zelto_update_install", {});
  zpost(r);
})();
</script>
"""


class UpdateE2E(harness.ShellTest):
    def test_upload_install_and_exit(self):
        data = PROGRAM
        pieces = [data[0:40], data[40:41], data[41:]]
        chunks = [base64.b64encode(p).decode() for p in pieces]
        page = (PAGE.replace("FILENAME", json.dumps("C:\\\\Downloads\\\\Zelto Tool.AppImage"))
                .replace("TOTAL", str(len(data)))
                .replace("CHUNKS", json.dumps(chunks)))
        self.platform.page(harness.APP, harness.PANEL_PATH, page)

        ran = os.path.join(self.root, "ran")
        sh = self.start_shell(env={"ZELTO_TEST_RAN": ran})
        r = self.platform.wait_result(timeout=60)
        answered = time.monotonic()

        path = os.path.join(sh.tmp, "zelto-update", "ZeltoTool.AppImage")
        self.assertEqual(r["early"], {"err": "no download in progress"})
        self.assertEqual(r["begin"], {"ok": path})
        self.assertEqual(r["bad"], {"err": "bad base64"})
        sizes = [40, 41, len(data)]
        self.assertEqual(r["written"], [{"ok": n} for n in sizes])
        self.assertEqual(r["events"], [
            {"received": n, "total": len(data), "percent": round(n * 100 / len(data) + 1e-9)}
            for n in sizes])
        # The payload is a fixed record: its members keep their declared order.
        self.assertEqual(r["order"], [["received", "total", "percent"]] * len(sizes))
        self.assertEqual(r["install"], {"ok": path})

        # The shell ends by itself, with status 0, after the answer.
        self.assertEqual(sh.wait(timeout=20), 0)
        self.assertGreater(time.monotonic() - answered, 0.3)

        def ran_lines():
            if not os.path.exists(ran):
                return None
            with open(ran) as f:
                return f.read().split("\n")

        lines = harness.wait_until(ran_lines, what="the update to run")
        pid = int(lines[0])
        self.assertEqual(lines[1], "755")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o755)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        # The started program outlives the shell.
        os.kill(pid, 0)
        os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    harness.main()
