"""The invoke bridge with large and broken messages, in the real shell: long
arguments arrive intact, a message that cannot be read is answered as such,
an oversized one is refused unread, and the shell keeps answering."""

import hashlib
import os

import harness
from harness import APP, PANEL_PATH

CALL_JS = r"""
window.zcall = async function (cmd, args) {
  try { return {ok: true, value: await window.__ZELTO_SHELL__.core.invoke(cmd, args)}; }
  catch (e) { return {ok: false, error: e}; }
};
// The same pseudo-random bytes as the test's bytes_of().
window.zbytes = function (n, seed) {
  const b = new Uint8Array(n);
  let x = seed >>> 0;
  for (let i = 0; i < n; i++) { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; b[i] = x & 255; }
  return b;
};
// JSON text with the members of every object sorted, since the native
// side keeps object members by name.
window.zcanon = function (v) {
  if (Array.isArray(v)) return '[' + v.map(zcanon).join(',') + ']';
  if (v && typeof v === 'object')
    return '{' + Object.keys(v).sort().map(function (k) { return JSON.stringify(k) + ':' + zcanon(v[k]); }).join(',') + '}';
  return JSON.stringify(v);
};
window.zb64 = function (b) {
  let s = "";
  for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
  return btoa(s);
};
"""


def bytes_of(n, seed):
    out = bytearray(n)
    x = seed
    for i in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i] = x & 255
    return bytes(out)


def page(body):
    return "<script>" + CALL_JS + "(async function () { var r = {};" + body + " await zpost(r); })();</script>"


class Bridge(harness.ShellTest):
    def run_page(self, body, timeout=60):
        self.platform.page(APP, PANEL_PATH, page(body))
        sh = self.start_shell()
        r = self.platform.wait_result(timeout=timeout)
        self.assertTrue(sh.alive(), sh.stderr())
        return sh, r

    def test_long_arguments_arrive_intact(self):
        # An event to the page itself carries the arguments back: long plain
        # strings (base64, as keys too), long strings that need escapes or
        # are not ASCII, and short members around them.
        _, r = self.run_page("""
          var payload = {
            data: zb64(zbytes(3 * 1024 * 1024, 7)),
            quoted: 'x"\\\\\\n'.repeat(40000) + '\\u00e9\\ud83d\\ude00',
            persian: '\\u067e\\u0644\\u0648\\u0627\\u0631 '.repeat(100000),
            list: ['a'.repeat(5000), 1, 18446744073709552000, -2.5, null, true, {}, []],
            n: 3
          };
          payload['k'.repeat(4000)] = 'v'.repeat(4000);
          var got = null;
          await __ZELTO_SHELL__.event.listen('zelto://big', function (e) { got = e.payload; });
          r.emit = await zcall('plugin:event|emit', {event: 'zelto://big', payload: payload});
          for (var i = 0; i < 200 && got === null; i++) await new Promise(function (f) { setTimeout(f, 25); });
          r.same = got !== null && zcanon(got) === zcanon(payload);
          r.size = got === null ? 0 : got.data.length;
        """)
        self.assertEqual(r["emit"], {"ok": True, "value": None})
        self.assertTrue(r["same"])
        self.assertEqual(r["size"], 4 * 1024 * 1024)

    def test_update_chunks_written_exactly(self):
        # Two 2 MiB chunks and a short one through the real update commands.
        sizes = [2 * 1024 * 1024, 2 * 1024 * 1024, 1001]
        sh, r = self.run_page("""
          var sizes = %s, total = 0;
          for (var s of sizes) total += s;
          r.begin = await zcall('zelto_update_begin', {filename: 'big.AppImage', total: total});
          r.chunks = [];
          for (var i = 0; i < sizes.length; i++)
            r.chunks.push(await zcall('zelto_update_chunk', {data: zb64(zbytes(sizes[i], i + 1))}));
        """ % sizes, timeout=120)
        written = 0
        want = []
        for i, s in enumerate(sizes):
            written += s
            want.append({"ok": True, "value": written})
        self.assertEqual(r["chunks"], want)
        path = os.path.join(sh.tmp, "zelto-update", "big.AppImage")
        self.assertEqual(r["begin"], {"ok": True, "value": path})
        with open(path, "rb") as f:
            got = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(got, hashlib.sha256(b"".join(bytes_of(s, i + 1) for i, s in enumerate(sizes))).hexdigest())

    def test_unreadable_messages(self):
        # Each refusal is the bridge's own text, and the next call is served.
        _, r = self.run_page("""
          var deep = [];
          for (var i = 0; i < 300; i++) deep = [deep];
          r.cases = {
            lone_high: await zcall('plugin:app|version', {s: '\\ud800'}),
            lone_low_in_long: await zcall('zelto_update_chunk', {data: 'A'.repeat(100000) + '\\udc00'}),
            deep: await zcall('plugin:event|emit', {event: 'zelto://x', payload: deep}),
          };
          r.after = await zcall('plugin:app|version', {});
        """)
        for name, got in r["cases"].items():
            with self.subTest(case=name):
                self.assertEqual(got, {"ok": False, "error": "invalid invoke message"})
        self.assertEqual(r["after"], {"ok": True, "value": "1.1.0"})

    def test_oversized_messages_are_refused_unread(self):
        # One byte over the limit, through the page API and posted bare (as
        # any frame can); then an ordinary call is served.
        _, r = self.run_page("""
          var big = 'A'.repeat(64 * 1024 * 1024);
          r.invoke = await zcall('zelto_update_chunk', {data: big});
          var h = window.webkit.messageHandlers.zelto_ipc;
          r.bare = await h.postMessage(big + 'A');
          r.bare_limit = await h.postMessage(big);
          big = null;
          r.after = await zcall('plugin:app|version', {});
        """, timeout=120)
        self.assertEqual(r["invoke"], {"ok": False, "error": "invoke message larger than 64 MiB"})
        self.assertEqual(r["bare"], '{"error":"invoke message larger than 64 MiB","ok":false}')
        # At the limit the text is read, and refused for its missing key.
        self.assertEqual(r["bare_limit"], '{"error":"invalid invoke key","ok":false}')
        self.assertEqual(r["after"], {"ok": True, "value": "1.1.0"})

    def test_utf8_size_counts_exactly_at_the_limit(self):
        # Non-ASCII strings that UTF-16 units times three would put over
        # the limit are counted, not refused on that bound: at exactly
        # 64 MiB of UTF-8 they are read (and refused for their missing key),
        # one byte more is too large. A surrogate pair, here across the first
        # 1 Mi-unit piece, is four bytes, not two characters of three.
        _, r = self.run_page("""
          var M = 64 * 1024 * 1024, P = 1024 * 1024, h = window.webkit.messageHandlers.zelto_ipc;
          var cases = {
            pair_at_limit: function () { return 'A'.repeat(P - 1) + '\\ud83d\\ude00' + 'A'.repeat(M - 4 - (P - 1)); },
            pair_over: function () { return 'A'.repeat(P - 1) + '\\ud83d\\ude00' + 'A'.repeat(M - 3 - (P - 1)); },
            two_byte_at_limit: function () { return '\\u00e9'.repeat(M / 2); },
            three_byte_over: function () { return '\\u0800'.repeat(22 * P); },
          };
          r.cases = {};
          for (var k in cases) r.cases[k] = await h.postMessage(cases[k]());
        """, timeout=120)
        read = '{"error":"invalid invoke key","ok":false}'
        too_large = '{"error":"invoke message larger than 64 MiB","ok":false}'
        self.assertEqual(r["cases"], {"pair_at_limit": read, "pair_over": too_large,
                                      "two_byte_at_limit": read, "three_byte_over": too_large})


if __name__ == "__main__":
    harness.main()
