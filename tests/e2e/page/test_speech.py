"""The main window's initialization script in a real page: the prefix
globals, and the speech bridge answering window messages through the speech
commands (the spd-say stub logs what reached it)."""

import json
import os

from pagekit import ERRORS_JS, PageTest, harness, stub_argvs

PREFIX_PAGE = ERRORS_JS + """
<iframe id=f src="https://app.zelto.io/frame"></iframe>
<script>
zpost({panel: window.__ZL_PANEL_URL, lang: window.__ZL_BOOT_LANG,
       desktop: window.__ZELTO_DESKTOP__ === true,
       guard: window.__ZL_SCOPE_GUARD__ === true,
       target: typeof window.__zlScopeTarget});
</script>
"""

FRAME_PAGE = """
<script>
zpost({frame: true, panel: typeof window.__ZL_PANEL_URL, desktop: typeof window.__ZELTO_DESKTOP__,
       target: typeof window.__zlScopeTarget});
</script>
"""


class PrefixGlobals(PageTest):
    def test_start_address_and_boot_language_read_back(self):
        # Quote, backslash and a combining mark (U+0301), typed on the
        # command line: the page sees exactly that text.
        start = 'https://app.zelto.io/app/sorvel?q="a\\b"&e=e\u0301&z=\u200f'
        self.platform.page(harness.APP, harness.PANEL_PATH, PREFIX_PAGE)
        self.platform.page(harness.APP, "/frame", FRAME_PAGE)
        self.start_shell(args=[start], env={"LANG": "fa_IR.UTF-8"})
        top = self.platform.wait_result(lambda r: "panel" in r and not r.get("frame"))
        self.assertEqual(top, {"panel": start, "lang": "fa", "desktop": True, "guard": True,
                               "target": "function"})
        # The script is for the top frame only.
        frame = self.platform.wait_result(lambda r: r.get("frame"))
        self.assertEqual(frame, {"frame": True, "panel": "undefined", "desktop": "undefined",
                                 "target": "undefined"})


# Speak messages and the spd-say argv each must give ("" lang: "-l" "").
A399 = "a" * 399
SPEAK_CASES = [
    # (message fields, expected rate arg, expected lang arg, expected text)
    ({"text": A399 + "\u0628" + "c" * 50}, "0", "fa", A399 + "\u0628"),        # BMP at 400
    ({"text": "b" * 399 + "\U0001F600zz"}, "0", "fa", "b" * 399),             # 400th: first half
    ({"text": "d" * 398 + "\U0001F600zz"}, "0", "fa", "d" * 398 + "\U0001F600"),  # just after a pair
    ({"text": "e" * 400}, "0", "fa", "e" * 400),
    ({"text": "lone \ud800 high, lone \udc00 low, pair \U0001F600, end \ud83d"}, "0", "fa",
     "lone \ufffd high, lone \ufffd low, pair \U0001F600, end \ufffd"),
    ({"text": "h" * 1000000}, "0", "fa", "h" * 400),
    ({"text": "  \n hello world \t", "lang": "en-US", "rate": 2}, "100", "en", "hello world"),
    ({"text": " " * 395 + "tail-cut-off"}, "0", "fa", "tail-"),              # cut, then trimmed
    ({"text": "rate half", "rate": 0.5, "lang": ""}, "-50", "", "rate half"),
    ({"text": "rate zero", "rate": 0}, "0", "fa", "rate zero"),
    ({"text": "rate negative", "rate": -1}, "0", "fa", "rate negative"),
    ({"text": "rate high", "rate": 2.5}, "0", "fa", "rate high"),
    ({"text": "rate text", "rate": "1.5"}, "0", "fa", "rate text"),
    ({"text": "lang number", "lang": 5}, "0", "fa", "lang number"),
    ({"text": "lang object", "lang": {"a": 1}, "rate": None}, "0", "fa", "lang object"),
    ({"text": "-n starts with a dash", "lang": "de_DE"}, "0", "de", "-n starts with a dash"),
    ({"text": "long language", "lang": "m" * 64}, "0", "m" * 64, "long language"),
    # Any length is spoken: "-l" gets the text before the first "-" or "_".
    ({"text": "longer language", "lang": "l" * 65}, "0", "l" * 65, "longer language"),
    ({"text": "long tag", "lang": "pt_BR-" + "x" * 59}, "0", "pt", "long tag"),
    ({"text": "long tag, dash first", "lang": "e" * 62 + "-a_b"}, "0", "e" * 62, "long tag, dash first"),
]

# Messages the bridge must ignore: no native call, no page error.
IGNORED = [
    None, 0, "zelto.tts.speak", ["zelto.tts.speak"], {}, {"type": 5}, {"type": None},
    {"type": "zelto.tts.speak"}, {"type": "zelto.tts.speak", "text": 42},
    {"type": "zelto.tts.speak", "text": ["array text"]}, {"type": "zelto.tts.speak", "text": {"t": 1}},
    {"type": "zelto.tts.speak", "text": "   \n\t\u3000 "}, {"type": "zelto.tts.speak", "text": ""},
    {"type": "zelto.tts.bogus", "text": "bogus type"}, {"type": "ZELTO.TTS.SPEAK", "text": "upper"},
    {"type": "zelto.tts", "text": "no dot"}, {"type": "x.zelto.tts.speak", "text": "prefix"},
]

# A second run of the page script in the same document must not add a
# second speech listener (each ping would then be answered twice).
SCRIPT_SOURCE = os.path.join(harness.ROOT, "src", "page", "page_script.js")

SPEECH_PAGE = ERRORS_JS + """
<script>SECOND_COPY</script>
<script>
var pongs = 0, waiters = [];
window.addEventListener('message', function (e) {
  if (e.data && e.data.type === 'zelto.tts.pong') { pongs++; waiters.splice(0).forEach(function (w) { w(); }); }
  if (e.data && e.data.frameReport) frameReports.push(e.data);
  if (e.data && e.data.frameSent) framesSent++;
});
var frameReports = [], framesSent = 0, frames = [];
function nextPong() { return new Promise(function (ok) { waiters.push(ok); }); }
function until(f) { return new Promise(function (ok) { (function poll() { f() ? ok() : setTimeout(poll, 20); })(); }); }
function frame(src) { var f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); return f; }
(async function () {
  // A stop before any answered probe calls nothing.
  postMessage({type: 'zelto.tts.stop'}, '*');
  // A ping while the first probe is unanswered gets no pong.
  var p = nextPong();
  postMessage({type: 'zelto.tts.ping'}, '*');
  postMessage({type: 'zelto.tts.ping'}, '*');
  await p;
  // Frames: evil.test is not trusted, play.zelto.io (a subdomain) is.
  frames.push(frame('https://evil.test/speech-frame'));
  frames.push(frame('https://play.zelto.io/speech-frame'));
  await until(function () { return framesSent === 2; });
  IGNORED.forEach(function (m) { postMessage(m, '*'); });
  CASES.forEach(function (m) { postMessage(m, '*'); });
  postMessage({type: 'zelto.tts.stop'}, '*');
  p = nextPong();
  postMessage({type: 'zelto.tts.ping'}, '*');
  await p;
  // Commands run in the order sent: once this answers, the ones before it
  // have run.
  var avail = await __ZELTO_SHELL__.core.invoke('tts_available', {});
  frames.forEach(function (f) { f.contentWindow.postMessage({report: 1}, '*'); });
  await until(function () { return frameReports.length === 2; });
  zpost({pongs: pongs, avail: avail, frames: frameReports, errs: __errs});
})();
</script>
"""

FRAME_SPEECH = """
<script>
var pongs = 0;
window.addEventListener('message', function (e) {
  if (e.data && e.data.type === 'zelto.tts.pong') pongs++;
  // Asked by the parent once everything else has been answered.
  if (e.data && e.data.report) parent.postMessage({frameReport: location.hostname, pongs: pongs}, '*');
});
parent.postMessage({type: 'zelto.tts.ping'}, '*');
parent.postMessage({type: 'zelto.tts.speak', text: 'from ' + location.hostname}, '*');
parent.postMessage({type: 'zelto.tts.stop'}, '*');
parent.postMessage({frameSent: location.hostname}, '*');
</script>
"""


class SpeechBridge(PageTest):
    def test_ping_speak_stop_and_untrusted_origin(self):
        cases = [dict({"type": "zelto.tts.speak"}, **c[0]) for c in SPEAK_CASES]
        with open(SCRIPT_SOURCE) as f:
            copy = f.read().replace("@ZELTO_DOMAIN@", "zelto.io")
        page = (SPEECH_PAGE.replace("IGNORED", json.dumps(IGNORED)).replace("CASES", json.dumps(cases))
                .replace("SECOND_COPY", copy))
        self.platform.page(harness.APP, harness.PANEL_PATH, page)
        for host in ("evil.test", "play.zelto.io"):
            self.platform.page(host, "/speech-frame", FRAME_SPEECH)
        sh = self.start_shell()
        r = self.platform.wait_result(lambda r: "pongs" in r, timeout=60)
        # The first ping and the last: the second ping of the pair found the
        # probe unanswered.
        self.assertEqual(r["pongs"], 2)
        self.assertIs(r["avail"], True)
        self.assertEqual(r["errs"], [])
        frames = {f["frameReport"]: f["pongs"] for f in r["frames"]}
        self.assertEqual(frames, {"evil.test": 0, "play.zelto.io": 1})

        expected = sorted([["spd-say", "-r", rate, "-l", lang, "--", text]
                           for _, rate, lang, text in SPEAK_CASES] +
                          [["spd-say", "-r", "0", "-l", "fa", "--", "from play.zelto.io"]])

        def speaking():
            got = sorted(c for c in stub_argvs(sh, "spd-say") if "-C" not in c)
            return got if len(got) >= len(expected) else None

        got = harness.wait_until(speaking, timeout=20, what="every speak to reach spd-say")
        self.assertEqual(len(got), len(expected))
        for g, e in zip(got, expected):
            self.assertEqual(g, e)
        # Each speak silences first; then the frame's stop and the page's
        # final stop. The stop sent before any probe and the evil frame's
        # messages reach nothing.
        stops = [c for c in stub_argvs(sh, "spd-say") if c == ["spd-say", "-C"]]
        self.assertEqual(len(stops), len(expected) + 2)


if __name__ == "__main__":
    harness.main()
