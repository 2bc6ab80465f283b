"""What pages get from the engine beside the bridge: a page that comes back
through history hears events again; remote pages can neither open nor load
the local scheme; window.print() opens nothing; and an oversized non-ASCII
message is refused without the UI process converting it."""

import sys
import threading

from hostilekit import EVIL, TICK_JS, harness, log_lines, memory_kib, tick_after, wait_log

APP = harness.APP

# Leaves for another page once, comes back with history.back(), then emits
# an event to itself and reports what its listeners heard.
BACK_JS = """<script>
var heard = [];
var listening = false;
async function listen() {
  await __ZELTO_SHELL__.event.listen('zelto://after-return', function (e) { heard.push(e.payload); });
  listening = true;
}
window.addEventListener('pageshow', async function (e) {
  if (!e.persisted && sessionStorage.getItem('left') !== '1') {
    await listen();
    sessionStorage.setItem('left', '1');
    await zpost({kind: 'leaving'});
    location.href = '/app/elsewhere';
    return;
  }
  if (!listening) await listen();
  await __ZELTO_SHELL__.event.emit('zelto://after-return', {n: 1});
  for (var i = 0; i < 200 && heard.length === 0; i++) await new Promise(function (f) { setTimeout(f, 25); });
  await zpost({kind: 'back', persisted: e.persisted, heard: heard});
});
</script>"""


class BackForward(harness.ShellTest):
    def test_page_that_comes_back_hears_events(self):
        # Cacheable on purpose: the engine would keep it in its page cache.
        self.platform.page(APP, "/app/bf", BACK_JS, headers={"Cache-Control": "max-age=600"})
        self.platform.page(APP, "/app/elsewhere", "<script>zpost({kind: 'elsewhere'}).then(function () { history.back(); });</script>",
                           headers={"Cache-Control": "max-age=600"})
        self.start_shell(args=["https://app.zelto.io/app/bf"])
        r = self.platform.wait_result(lambda r: r.get("kind") == "back")
        self.assertEqual(r["heard"], [{"n": 1}])
        # Loaded anew, not restored: the shell keeps no page cache.
        self.assertFalse(r["persisted"])
        kinds = [x["kind"] for x in self.platform.results()]
        self.assertEqual(kinds, ["leaving", "elsewhere", "back"])


LOCAL = "zelto://localhost/index.html"
NAV_REFUSED = "refused a local page for a remote page in window main"

# A foreign page that tries to load the local page as a script, an image and
# with fetch, then to go there.
LOCAL_JS = TICK_JS + """
function tryLoad(tag) {
  return new Promise(function (done) {
    var e = document.createElement(tag);
    e.onload = function () { done('loaded'); };
    e.onerror = function () { done('error'); };
    e.src = %r;
    document.head.appendChild(e);
  });
}
(async function () {
  var r = {kind: 'loads', script: await tryLoad('script'), img: await tryLoad('img')};
  try { await fetch(%r, {mode: 'no-cors'}); r.fetch = 'answered'; } catch (e) { r.fetch = 'failed'; }
  await zpost(r);
  ztick();
  location.href = %r;
})();
""" % (LOCAL, LOCAL, LOCAL)


class LocalScheme(harness.ShellTest):
    def test_foreign_page_can_neither_load_nor_open_local_pages(self):
        self.platform.page(APP, "/app/go", "<script>location.href = 'https://evil.test/local';</script>")
        self.platform.page(EVIL, "/local", "<script>" + LOCAL_JS + "</script>")
        sh = self.start_shell(args=["https://app.zelto.io/app/go"])
        r = self.platform.wait_result(lambda r: r.get("kind") == "loads")
        self.assertEqual((r["script"], r["img"], r["fetch"]), ("error", "error", "failed"))
        wait_log(sh, NAV_REFUSED)
        since = len(self.platform.results())
        self.assertEqual(tick_after(self.platform, since)["href"], "https://evil.test/local")
        self.assertEqual(len(log_lines(sh, NAV_REFUSED)), 1)


class Print(harness.ShellTest):
    def test_print_opens_no_window(self):
        # The app page and a foreign page both call window.print(); each goes
        # on at once (a dialog would hold its script), and the shell shows
        # its one window only.
        self.platform.page(APP, "/app/print", """<script>
          window.print();
          zpost({kind: 'printed', where: 'app'}).then(function () { location.href = 'https://evil.test/print'; });
        </script>""")
        self.platform.page(EVIL, "/print", "<script>window.print(); zpost({kind: 'printed', where: 'evil'});</script>")
        sh = self.start_shell(args=["https://app.zelto.io/app/print"])
        self.platform.wait_result(lambda r: r.get("where") == "evil")
        self.assertEqual([r["where"] for r in self.platform.results()], ["app", "evil"])
        self.assertEqual(len(sh.windows()), 1)


# Two refused messages from a foreign page, each sent when the test says:
# "over", 64 Mi + 1 units of U+0800, refused by its length alone; then "big",
# 60 Mi units of U+0800 (120 MiB as UTF-16, 180 MiB as UTF-8), within the
# length but too large as UTF-8.
BIG_JS = """<script>
(async function () {
  var h = window.webkit.messageHandlers.zelto_ipc;
  for (var [step, units] of [['over', 64 * 1024 * 1024 + 1], ['big', 60 * 1024 * 1024]]) {
    var s = '\\u0800'.repeat(units);
    await zpost({kind: 'ready', step: step, length: s.length});
    await fetch('/go/' + step);
    var t = Date.now();
    var answer = await h.postMessage(s);
    s = null;
    await zpost({kind: 'sent', step: step, answer: answer, ms: Date.now() - t});
    // Small messages go on: the engine frees a refused message at its next
    // collection, which its own allocations bring about.
    if (step === 'over') setInterval(function () { h.postMessage('{}'); }, 20);
  }
})();
</script>"""

TOO_LARGE = '{"error":"invoke message larger than 64 MiB","ok":false}'


class OversizedMessage(harness.ShellTest):
    def test_refused_non_ascii_message_leaves_memory_as_it_was(self):
        gates = {"over": threading.Event(), "big": threading.Event()}

        def release(req):
            gates[req.path.rsplit("/", 1)[1]].wait(60)
            return 200, {"Content-Type": "text/plain"}, "go"

        self.platform.page(APP, "/app/go", "<script>location.href = 'https://evil.test/big';</script>")
        self.platform.page(EVIL, "/big", BIG_JS)
        self.platform.route(EVIL, "/go/", handler=release, prefix=True)
        sh = self.start_shell(args=["https://app.zelto.io/app/go"])
        mib = 1 << 10
        seen = {}
        for step in ("over", "big"):
            self.platform.wait_result(lambda r: r.get("kind") == "ready" and r["step"] == step, timeout=60)
            self.platform.wait_request(host=EVIL, path="/go/" + step)
            rss0 = memory_kib(sh.pid)[0]
            gates[step].set()
            r = self.platform.wait_result(lambda r: r.get("kind") == "sent" and r["step"] == step, timeout=120)
            self.assertEqual(r["answer"], TOO_LARGE)

            def settled():
                rss, peak = memory_kib(sh.pid)
                return (rss, peak) if rss - rss0 < 8 * mib else None
            rss, peak = harness.wait_until(settled, timeout=60, what="the UI process's memory back within 8 MiB of "
                                           "%d KiB (now %r)" % (rss0, memory_kib(sh.pid)))
            seen[step] = (rss0, rss, peak, r["ms"])
        print("UI process memory per message: %s" % {
            k: "RSS %d -> %d MiB, peak %d MiB, answered in %d ms" % (v[0] // mib, v[1] // mib, v[2] // mib, v[3])
            for k, v in seen.items()}, file=sys.stderr)
        # Delivering the longer message took more than anything the shorter
        # one needed: it was never converted.
        self.assertLess(seen["big"][2] - seen["over"][2], 8 * mib)


if __name__ == "__main__":
    harness.main()
