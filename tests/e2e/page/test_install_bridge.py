"""The app catalogue's install bridge in the real shell: a catalogue page at
/app/tolvan-desktop/... (the start address) talks to it with window messages;
programs come from the test platform, fetched with the page's cookie; the
shell installs them into the fresh HOME's "Applications" folder."""

import json
import os
import stat

import harness
from pagekit import ERRORS_JS, PageTest
RESULT_JS = harness.RESULT_JS

STORE = "/app/tolvan-desktop/store"
STORE_URL = "https://app.zelto.io" + STORE
COOKIE = "zsess=k3y-only-the-page-has"

# The catalogue page: collects the bridge's replies and runs the test's
# SCENARIO, which ends by posting what it saw.
# The bridge says hello at document start; the page's first few bytes
# listen for it, before the parser has any reason to yield to the message.
COLLECT = """<!doctype html><script>var replies = [], waiters = [];
addEventListener('message', function (e) {
  if (e.data && e.data.zeltoTolvanReply === 1) {
    replies.push(e.data);
    waiters = waiters.filter(function (w) { if (w.pred()) { w.ok(); return false; } return true; });
  }
});</script><meta charset=utf-8><script>""" + RESULT_JS + "</script>"

PAGE = COLLECT + ERRORS_JS + """
<script>
function until(pred) {
  return new Promise(function (ok) { if (pred()) ok(); else waiters.push({pred: pred, ok: ok}); });
}
function send(m) { postMessage(Object.assign({zeltoTolvan: 1}, m), '*'); }
function states(key) {
  return replies.filter(function (r) { return r.op === 'state' && r.key === key; }).map(function (r) { return r.state; });
}
function ended(key) {
  return function () { return states(key).some(function (s) { return /^(installed|failed|cancelled)$/.test(s); }); };
}
// Two trips through the message queue: every reply that the bridge sent in
// answer to earlier messages has arrived by then.
function settle() {
  var id = Math.random();
  return new Promise(function (ok) {
    addEventListener('message', function h(e) {
      if (!e.data || e.data.hop !== id) return;
      if (e.data.n === 2) { removeEventListener('message', h); ok(); } else postMessage({hop: id, n: 2}, '*');
    });
    postMessage({hop: id, n: 1}, '*');
  });
}
function done(extra) { return zpost(Object.assign({replies: replies, errs: __errs}, extra || {})); }
(async function () { SCENARIO })();
</script>
"""


def program(size, tag):
    """An AppImage stand-in: a script that records its run, padded to
    `size` bytes after its exit line."""
    head = ("#!/bin/sh\necho %s > \"$ZELTO_TEST_RAN\"\nexit 0\n" % tag).encode()
    pad = bytes((i * 7 + 3) % 256 for i in range(size - len(head)))
    return head + pad


def final(replies, key):
    return [r for r in replies if r.get("key") == key]


class InstallBridge(PageTest):
    def serve_store(self, scenario, path=STORE):
        self.platform.route(harness.APP, path, body=PAGE.replace("SCENARIO", scenario),
                            content_type="text/html; charset=utf-8",
                            headers={"Set-Cookie": COOKIE + "; Secure; Path=/"})

    def serve_file(self, path, data, host=harness.APP, need_cookie=True, **kw):
        def handler(req):
            if need_cookie and COOKIE not in (req.header("Cookie") or ""):
                return 403, {"Content-Type": "text/plain"}, b"no session"
            return 200, {"Content-Type": "application/octet-stream"}, data
        if kw:
            self.platform.route(host, path, body=data, **kw)
        else:
            self.platform.route(host, path, handler=handler)

    def start_store(self, scenario, path=STORE):
        self.serve_store(scenario, path)
        return self.start_shell(args=["https://app.zelto.io" + path],
                                env={"ZELTO_TEST_RAN": os.path.join(self.root, "ran")})

    def run_store(self, scenario, timeout=90, path=STORE):
        sh = self.start_store(scenario, path)
        r = self.platform.wait_result(lambda r: "replies" in r, timeout=timeout)
        self.assertEqual(r["errs"], [])
        return sh, r

    def assert_job(self, replies, key, path=None, size=None):
        """One accepted job's replies, exactly as the bridge must send them."""
        mine = final(replies, key)
        states = [(r["state"], r.get("path", r.get("reason"))) for r in mine if r["op"] == "state"]
        self.assertEqual(states, [("downloading", None), ("verifying", None), ("installing", None),
                                  ("installed", path)])
        ops = [r["op"] for r in mine]
        first_state, verifying = ops.index("state"), [i for i, r in enumerate(mine)
                                                     if r.get("state") == "verifying"][0]
        # Progress only between "downloading" and "verifying", the last one
        # with the whole size and rate 0.
        self.assertTrue(all(o == "progress" for o in ops[first_state + 1:verifying]))
        progress = [r for r in mine if r["op"] == "progress"]
        self.assertEqual(progress[-1], {"zeltoTolvanReply": 1, "op": "progress", "key": key,
                                        "received": size, "total": size, "rate": 0})
        for p in progress:
            self.assertEqual(list(p), ["zeltoTolvanReply", "op", "key", "received", "total", "rate"])
        self.assertEqual(list(mine[-1]), ["zeltoTolvanReply", "op", "key", "state", "path"])
        return progress

    def assert_installed(self, sh, name, data):
        path = os.path.join(sh.home, "Applications", name)
        with open(path, "rb") as f:
            self.assertTrue(f.read() == data, "installed bytes differ")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o755)
        return path

    def tolvan_files(self, sh):
        d = os.path.join(sh.tmp, "zelto-tolvan")
        return sorted(os.listdir(d)) if os.path.isdir(d) else []

    # ---- tests -------------------------------------------------------------

    def test_full_install_with_the_page_cookie_then_list_and_launch(self):
        data = program(5 * 1024 * 1024 + 12345, "chat")
        name = "Zelto-Chat-2.4.1-x86_64.AppImage"
        self.serve_file("/files/" + name, data)
        sh, r = self.run_store("""
            await until(function () { return replies.length >= 1; });
            send({op: 'hello'});
            send({op: 'install', key: 'chat', url: '/files/NAME', size: SIZE});
            await until(ended('chat'));
            send({op: 'installed', id: 7});
            await until(function () { return replies.some(function (r) { return r.op === 'installed'; }); });
            var apps = replies.filter(function (r) { return r.op === 'installed'; })[0].apps;
            send({op: 'launch', id: 8, path: '"' + apps[0].location + '"'});
            send({op: 'launch', id: 9, path: '/opt/tools/editor'});
            await until(function () { return replies.filter(function (r) { return r.op === 'launched'; }).length === 2; });
            await done();
            """.replace("NAME", name).replace("SIZE", str(len(data))))
        replies = r["replies"]
        hello = {"zeltoTolvanReply": 1, "op": "hello", "ok": True}
        # Once when the bridge starts, once in answer.
        self.assertEqual(replies[:2], [hello, hello])
        target = os.path.join(sh.home, "Applications", name)
        self.assert_job(replies, "chat", path=target, size=len(data))
        self.assert_installed(sh, name, data)
        # The download is fetched once, with the page's cookie; the shell's
        # download file is gone after the install.
        fetched = self.platform.requests(harness.APP, "/files/" + name)
        self.assertEqual(len(fetched), 1)
        self.assertIn(COOKIE, fetched[0].header("Cookie"))
        self.assertEqual(self.tolvan_files(sh), [])
        installed = [x for x in replies if x["op"] == "installed"]
        self.assertEqual(installed, [{"zeltoTolvanReply": 1, "op": "installed", "id": 7, "apps": [
            {"key": name, "location": target, "name": "Zelto-Chat-2.4.1-x86_64", "version": "2.4.1"}]}])
        launched = sorted((x for x in replies if x["op"] == "launched"), key=lambda x: x["id"])
        self.assertEqual(launched, [{"zeltoTolvanReply": 1, "op": "launched", "id": 8},
                                    {"zeltoTolvanReply": 1, "op": "launched", "id": 9,
                                     "error": "not a Zelto program"}])
        ran = os.path.join(self.root, "ran")
        harness.wait_until(lambda: os.path.exists(ran) and open(ran).read() == "chat\n",
                           what="the launched program to run")
        # An AppImage needs no package tool.
        self.assertEqual(sh.stub_calls(), [])

    def test_progress_during_a_slow_download(self):
        data = program(3000, "slow")
        self.serve_file("/files/Zelto-Slow.AppImage", data, drip=0.0008)
        # A numeric key: keys are compared, and answered, as text.
        sh, r = self.run_store("""
            send({op: 'install', key: 9, url: 'https://app.zelto.io/files/Zelto-Slow.AppImage'});
            await until(ended('9'));
            await done();
            """)
        self.assertEqual([x for x in r["replies"] if x.get("key") == 9], [])
        progress = self.assert_job(r["replies"], "9", path=os.path.join(sh.home, "Applications",
                                                                         "Zelto-Slow.AppImage"), size=3000)
        middle = progress[:-1]
        self.assertGreaterEqual(len(middle), 2)
        received = [p["received"] for p in middle]
        self.assertEqual(received, sorted(set(received)))
        for p in middle:
            self.assertEqual(p["total"], 3000)
            self.assertGreater(p["rate"], 0)
        self.assert_installed(sh, "Zelto-Slow.AppImage", data)

    def test_cancel_mid_download_removes_the_partial_file(self):
        data = program(40000, "never")
        name = "Zelto-Big.AppImage"
        # The key "__proto__" is a key like any other.
        self.serve_file("/files/" + name, data, drip=0.0005)
        sh = self.start_store("""
            send({op: 'install', key: '__proto__', url: '/files/NAME'});
            await until(function () { return replies.some(function (r) { return r.op === 'progress'; }); });
            await zpost({partway: true});
            while (!(await fetch('/go')).ok) await __sleep(20);
            send({op: 'cancel', key: '__proto__'});
            send({op: 'cancel', key: 'nobody'});
            await until(ended('__proto__'));
            await settle();
            await done();
            """.replace("NAME", name))
        self.platform.wait_result(lambda r: r.get("partway"), timeout=60)
        # Part of the download has reached the shell's download file.
        self.assertEqual(self.tolvan_files(sh), [name])
        self.platform.route(harness.APP, "/go", body="go")
        r = self.platform.wait_result(lambda r: "replies" in r, timeout=60)
        self.assertEqual(r["errs"], [])
        mine = [x for x in r["replies"] if x["op"] == "state"]
        self.assertEqual([(x["key"], x["state"]) for x in mine], [("__proto__", "downloading"), ("__proto__", "cancelled")])
        self.assertEqual(list(mine[-1]), ["zeltoTolvanReply", "op", "key", "state", "reason"])
        self.assertTrue(mine[-1]["reason"])
        self.assertFalse([x for x in r["replies"] if x.get("key") == "nobody"])
        harness.wait_until(lambda: self.tolvan_files(sh) == [], what="the partial file to go")
        self.assertFalse(os.path.exists(os.path.join(sh.home, "Applications", name)))

    def test_refused_and_ignored_messages_call_nothing(self):
        # A download the page began itself: any catalogue command that the
        # messages below reached (a cancel above all) would disturb it.
        bad = ["https://evil.test/files/Zelto-X.AppImage", "http://app.zelto.io/files/Zelto-X.AppImage",
               "https://app.zelto.io:8443/files/Zelto-X.AppImage",
               "https://user:pw@app.zelto.io/files/Zelto-X.AppImage", "https://user@app.zelto.io/Zelto-X",
               "https://zelto.io.evil.test/Zelto-X", "https://evilzelto.io/Zelto-X",
               "https://app.zelto.io.evil.test/Zelto-X", "//evil.test/Zelto-X", "javascript:alert(1)",
               "data:text/plain,Zelto-X"]
        # Refused addresses under keys of every kind: each is answered under
        # the key's text, as a page object's property name would be.
        odd_keys = [(9, "9"), (None, "null"), (True, "true"), ({"a": 1}, "[object Object]"),
                    ({"toString": 0}, "[object Object]"), ([1, "b"], "1,b"), ("k" * 300, "k" * 300)]
        ignored = [None, "hello", 5, {"op": "hello"}, {"zeltoTolvan": "1", "op": "hello"},
                   {"zeltoTolvan": True, "op": "hello"}, {"zeltoTolvan": 2, "op": "hello"},
                   {"zeltoTolvan": 1}, {"zeltoTolvan": 1, "op": "bogus", "key": "k"},
                   {"zeltoTolvan": 1, "op": ["install"], "key": "k", "url": "/files/Zelto-X.AppImage"},
                   {"zeltoTolvan": 1, "op": "cancel", "key": ["keep"]}, {"zeltoTolvan": 1, "op": "cancel"}]
        self.platform.page(harness.APP, STORE + "/frame", """<script>
            parent.postMessage({zeltoTolvan: 1, op: 'hello'}, '*');
            parent.postMessage({zeltoTolvan: 1, op: 'install', key: 'frame', url: '/files/Zelto-X.AppImage'}, '*');
            parent.postMessage({zeltoTolvan: 1, op: 'cancel', key: 'keep'}, '*');
            parent.postMessage({frameSent: true}, '*');
            </script>""")
        sh = self.start_store("""
            await until(function () { return replies.length >= 1; });
            var began = await __ZELTO_SHELL__.core.invoke('zelto_tolvan_begin',
                                                          {filename: 'Zelto-Keep.AppImage', total: null});
            BAD.forEach(function (u, i) { send({op: 'install', key: 'bad' + i, url: u}); });
            ODD.forEach(function (k) { send({op: 'install', key: k, url: 'https://evil.test/Zelto-X'}); });
            send({op: 'install', url: 'https://evil.test/Zelto-X'});
            IGNORED.forEach(function (m) { postMessage(m, '*'); });
            var f = document.createElement('iframe');
            var sent = new Promise(function (ok) {
              addEventListener('message', function (e) { if (e.data && e.data.frameSent) ok(); });
            });
            f.src = location.pathname + '/frame';
            document.body.appendChild(f);
            await sent;
            await settle();
            await done({began: began});
            """.replace("BAD", json.dumps(bad)).replace("IGNORED", json.dumps(ignored))
                               .replace("ODD", json.dumps([k for k, _ in odd_keys])))
        r = self.platform.wait_result(lambda r: "replies" in r, timeout=60)
        self.assertEqual(r["errs"], [])
        keep = os.path.join(sh.tmp, "zelto-tolvan", "Zelto-Keep.AppImage")
        self.assertEqual(r["began"], keep)
        keys = ["bad%d" % i for i in range(len(bad))] + [t for _, t in odd_keys] + ["undefined"]
        want = [{"zeltoTolvanReply": 1, "op": "hello", "ok": True}]
        want += [{"zeltoTolvanReply": 1, "op": "state", "key": k, "state": "failed",
                  "reason": "not a Zelto address"} for k in keys]
        self.assertEqual(r["replies"], want)
        for got, w in zip(r["replies"], want):
            self.assertEqual(list(got), list(w))
        # Nothing was fetched, and the page's own download is untouched.
        self.assertEqual([q.path for q in self.platform.requests() if q.path != "/__result"],
                         [STORE, STORE + "/frame"])
        self.assertEqual(self.tolvan_files(sh), ["Zelto-Keep.AppImage"])

    def test_members_of_any_type_are_answered_as_the_shell_answers_their_text(self):
        files = {"Zelto-Str.AppImage": program(3000, "str"), "Zelto-Kind.exe": program(2000, "kind"),
                 "Zelto-Neg.AppImage": program(5000, "neg"), "Zelto-Arr.AppImage": program(1500, "arr"),
                 "Zelto-Long.AppImage": program(1200, "long")}
        for name, data in files.items():
            self.serve_file("/files/" + name, data)
        sh, r = self.run_store("""
            // A text size beside a Content-Length; kinds the shell refuses;
            // sizes far from the download; a url that is no text, or a long one.
            send({op: 'install', key: 'str', url: '/files/Zelto-Str.AppImage', size: '3000'});
            send({op: 'install', key: 'kind', url: '/files/Zelto-Kind.exe', kind: 5});
            send({op: 'install', key: 'kind65', url: '/files/Zelto-Kind.exe', kind: 'k'.repeat(65)});
            send({op: 'install', key: 'neg', url: '/files/Zelto-Neg.AppImage', size: -5});
            send({op: 'install', key: 'inf', url: '/files/Zelto-Neg.AppImage', size: Infinity});
            send({op: 'install', key: 'num', url: 42});
            send({op: 'install', key: 'arr', url: ['/files/Zelto-Arr.AppImage']});
            send({op: 'install', key: 'long', url: '/files/Zelto-Long.AppImage?q=' + 'q'.repeat(9000)});
            // Launch paths that are no text, or too long for the system.
            send({op: 'launch', id: 1, path: 5});
            send({op: 'launch', id: 2, path: {p: '/zelto'}});
            send({op: 'launch', id: 3, path: '/zelto/' + 'x'.repeat(5000)});
            await until(function () {
              return ['str', 'kind', 'kind65', 'neg', 'inf', 'num', 'arr', 'long'].every(function (k) {
                return ended(k)();
              }) && replies.filter(function (r) { return r.op === 'launched'; }).length === 3;
            });
            await settle();
            await done();
            """)
        replies = r["replies"]
        apps = os.path.join(sh.home, "Applications")
        for key, name in (("str", "Zelto-Str.AppImage"), ("arr", "Zelto-Arr.AppImage"),
                          ("long", "Zelto-Long.AppImage")):
            with self.subTest(key=key):
                self.assert_job(replies, key, os.path.join(apps, name), len(files[name]))
                self.assert_installed(sh, name, files[name])

        def states(key):
            return [(x["state"], x.get("reason")) for x in final(replies, key) if x["op"] == "state"]
        done = [("downloading", None), ("verifying", None), ("installing", None)]
        self.assertEqual(states("kind"), done + [
            ("failed", "invalid argument kind for command zelto_tolvan_install: expected a string")])
        self.assertEqual(states("kind65"), done + [("failed", "unknown package kind")])
        for key in ("neg", "inf"):
            self.assertEqual(states(key), done[:2] + [("failed", "size differs from the catalogue")])
        self.assertEqual(states("num"), [("downloading", None), ("failed", "download 404")])
        self.assertEqual(list(final(replies, "kind")[-1]), ["zeltoTolvanReply", "op", "key", "state", "reason"])
        # The 42 was resolved as text against the catalogue page.
        self.assertEqual(len(self.platform.requests(path="/app/tolvan-desktop/42")), 1)
        launched = sorted((x for x in replies if x["op"] == "launched"), key=lambda x: x["id"])
        self.assertEqual(launched, [
            {"zeltoTolvanReply": 1, "op": "launched", "id": 1, "error": "not a Zelto program"},
            {"zeltoTolvanReply": 1, "op": "launched", "id": 2, "error": "not a Zelto program"},
            {"zeltoTolvanReply": 1, "op": "launched", "id": 3, "error": "not installed"}])
        for x in launched:
            self.assertEqual(list(x), ["zeltoTolvanReply", "op", "id", "error"])
        # The unknown kind leaves its download, as the shell's install does.
        self.assertEqual(self.tolvan_files(sh), ["Zelto-Kind.exe"])

    def test_empty_download_leaves_no_file(self):
        self.serve_file("/files/Zelto-Empty.AppImage", b"")
        sh = self.start_store("""
            var shell = __ZELTO_SHELL__.core;
            var began = await shell.invoke('zelto_tolvan_begin', {filename: 'Zelto-Empty.AppImage', total: null});
            var direct = null;
            try { await shell.invoke('zelto_tolvan_install', {}); } catch (e) { direct = String(e); }
            await zpost({began: began, direct: direct});
            while (!(await fetch('/go')).ok) await __sleep(20);
            send({op: 'install', key: 'empty', url: '/files/Zelto-Empty.AppImage'});
            await until(ended('empty'));
            await settle();
            await done();
            """)
        r = self.platform.wait_result(lambda r: "direct" in r, timeout=60)
        self.assertEqual(r["began"], os.path.join(sh.tmp, "zelto-tolvan", "Zelto-Empty.AppImage"))
        self.assertEqual(r["direct"], "incomplete download")
        self.assertEqual(self.tolvan_files(sh), [])
        self.platform.route(harness.APP, "/go", body="go")
        r = self.platform.wait_result(lambda r: "replies" in r, timeout=60)
        self.assertEqual(r["errs"], [])
        mine = final(r["replies"], "empty")
        self.assertEqual([(x["op"], x.get("state"), x.get("reason")) for x in mine],
                         [("state", "downloading", None), ("progress", None, None), ("state", "verifying", None),
                          ("state", "installing", None), ("state", "failed", "incomplete download")])
        self.assertEqual(mine[1], {"zeltoTolvanReply": 1, "op": "progress", "key": "empty",
                                   "received": 0, "total": 0, "rate": 0})
        self.assertEqual(self.tolvan_files(sh), [])

    def test_undecodable_file_name_fails_once(self):
        self.serve_file("/files/bad%ZZ.AppImage", program(100, "bad"))
        sh = self.start_store("""
            await __ZELTO_SHELL__.core.invoke('zelto_tolvan_begin', {filename: 'Zelto-Keep.AppImage', total: null});
            send({op: 'install', key: 'pct', url: '/files/bad%ZZ.AppImage'});
            await until(ended('pct'));
            await settle();
            await done();
            """)
        r = self.platform.wait_result(lambda r: "replies" in r, timeout=60)
        self.assertEqual(r["errs"], [])
        mine = final(r["replies"], "pct")
        self.assertEqual(len(mine), 1, mine)
        self.assertEqual((mine[0]["op"], mine[0]["state"]), ("state", "failed"))
        self.assertIn("URI", mine[0]["reason"])
        self.assertEqual(self.platform.requests(path="/files/bad%ZZ.AppImage"), [])
        # The failed job cancelled the shell's download, as every failed job does.
        harness.wait_until(lambda: self.tolvan_files(sh) == [], what="the cancel to empty the slot")

    def test_two_installs_run_one_after_the_other(self):
        one, two = program(3 * 1024 * 1024 + 1, "one"), program(1024 * 1024 - 1, "two")
        self.serve_file("/files/Zelto-One-1.0.AppImage", one)

        def cors(req):
            return 200, {"Content-Type": "application/octet-stream",
                         "Access-Control-Allow-Origin": "https://app.zelto.io",
                         "Access-Control-Allow-Credentials": "true"}, two
        self.platform.route("play.zelto.io", "/Zelto-Two-2.0.AppImage", handler=cors)
        sh = self.start_store("""
            send({op: 'install', key: 'one', url: '/files/Zelto-One-1.0.AppImage'});
            send({op: 'install', key: 'two', url: 'https://play.zelto.io/Zelto-Two-2.0.AppImage', kind: 'appimage'});
            await until(function () { return ended('one')() && ended('two')(); });
            await done();
            """)
        r = self.platform.wait_result(lambda r: "replies" in r, timeout=90)
        self.assertEqual(r["errs"], [])
        replies = [x for x in r["replies"] if x["op"] != "hello"]
        keys = [x["key"] for x in replies]
        # The second job sent nothing before the first ended.
        self.assertEqual(keys, sorted(keys, key=lambda k: k != "one"))
        apps = os.path.join(sh.home, "Applications")
        self.assert_job(replies, "one", os.path.join(apps, "Zelto-One-1.0.AppImage"), len(one))
        self.assert_job(replies, "two", os.path.join(apps, "Zelto-Two-2.0.AppImage"), len(two))
        self.assert_installed(sh, "Zelto-One-1.0.AppImage", one)
        self.assert_installed(sh, "Zelto-Two-2.0.AppImage", two)

    def test_cancel_of_a_queued_job_and_of_a_replaced_key(self):
        slow, fast = program(3000, "slow"), program(5000, "fast")
        self.serve_file("/files/Zelto-Slow.AppImage", slow, drip=0.0008)
        self.serve_file("/files/Zelto-Fast.AppImage", fast)
        self.serve_file("/files/Zelto-Late.AppImage", program(40000, "late"), drip=0.0005)
        sh = self.start_store("""
            // A queued job cancelled before its turn.
            send({op: 'install', key: 'q1', url: '/files/Zelto-Slow.AppImage'});
            send({op: 'install', key: 'q2', url: '/files/Zelto-Fast.AppImage'});
            send({op: 'cancel', key: 'q2'});
            await until(function () { return ended('q1')() && ended('q2')(); });
            // Two jobs of one key: the first one's end leaves the second
            // one's entry, so a cancel still reaches the second.
            send({op: 'install', key: 'dup', url: '/files/Zelto-Fast.AppImage'});
            send({op: 'install', key: 'dup', url: '/files/Zelto-Late.AppImage'});
            await until(function () { return states('dup').indexOf('installed') >= 0; });
            var n = replies.length;
            await until(function () { return replies.slice(n).some(function (r) { return r.op === 'progress'; }); });
            send({op: 'cancel', key: 'dup'});
            await until(function () { return states('dup').length === 6; });
            await settle();
            await done();
            """)
        r = self.platform.wait_result(lambda r: "replies" in r, timeout=90)
        self.assertEqual(r["errs"], [])
        apps = os.path.join(sh.home, "Applications")
        q = [x for x in r["replies"] if x.get("key") in ("q1", "q2")]
        self.assert_job(q, "q1", os.path.join(apps, "Zelto-Slow.AppImage"), len(slow))
        self.assertEqual(final(q, "q2"), [{"zeltoTolvanReply": 1, "op": "state", "key": "q2",
                                           "state": "cancelled", "reason": "cancelled"}])
        self.assertEqual(q[-1]["key"], "q2")
        dup = [(x["state"], x.get("path", x.get("reason"))) for x in final(r["replies"], "dup")
               if x["op"] == "state"]
        self.assertEqual(dup[:4], [("downloading", None), ("verifying", None), ("installing", None),
                                   ("installed", os.path.join(apps, "Zelto-Fast.AppImage"))])
        self.assertEqual(dup[4][0], "downloading")
        self.assertEqual(dup[5][0], "cancelled")
        self.assertFalse(os.path.exists(os.path.join(apps, "Zelto-Late.AppImage")))
        # The cancelled queued job fetched nothing: one fetch of the fast
        # file, by the first "dup".
        self.assertEqual(len(self.platform.requests(path="/files/Zelto-Fast.AppImage")), 1)

    def test_bridge_only_on_catalogue_paths(self):
        paths = ["/app/tolvan-desktopx", "/App/tolvan-desktop", "/app/sorvel/app/tolvan-desktop",
                 "/tolvan-desktop", "/app/tolvan-desktop", "/app/tolvan-desktop/"]
        scenario = """
            send({op: 'hello'});
            await settle();
            await done({path: location.pathname});
            var next = NEXT[location.pathname];
            if (next) location.href = next;
            """.replace("NEXT", json.dumps(dict(zip(paths, paths[1:]))))
        for p in paths:
            self.serve_store(scenario, p)
        self.start_shell(args=["https://app.zelto.io" + paths[0]])
        hello = {"zeltoTolvanReply": 1, "op": "hello", "ok": True}
        for p in paths:
            r = self.platform.wait_result(lambda r, p=p: r.get("path") == p, timeout=60)
            with self.subTest(path=p):
                self.assertEqual(r["errs"], [])
                self.assertEqual(r["replies"], [hello, hello] if p.startswith("/app/tolvan-desktop") and
                                 p != "/app/tolvan-desktopx" else [])


if __name__ == "__main__":
    harness.main()
