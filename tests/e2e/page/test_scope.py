"""The scope guard in the real shell: a main window that lands on the
platform's launcher entry page goes back to its start address, at most three
times within 15 s; without usable session storage it counts in the address;
frames are never redirected. The decision function is checked in a real page
against a table of cases."""

import json

from pagekit import ERRORS_JS, PageTest, harness

START = "https://app.zelto.io/app/sorvel?x=1"
ROOT = "https://app.zelto.io/"

# Every document posts where it is; the test's script (SCRIPT) decides where
# the panel goes next from its visit count.
REPORT = ERRORS_JS + """
<script>
var visit = +(sessionStorage.getItem('visits') || 0);
if (WHERE === 'panel' && window.top === window) sessionStorage.setItem('visits', ++visit);
var rec = sessionStorage.getItem('zelto.scope.bounce');
zpost({where: WHERE, visit: visit, rec: rec, href: location.href, framed: window.top !== window,
       history: history.length, errs: __errs}).then(function () { NEXT });
</script>
"""


def report(where, next_js="", extra=""):
    return extra + REPORT.replace("WHERE", json.dumps(where)).replace("NEXT", next_js)


class ScopeGuard(PageTest):
    def results(self, where):
        return [r for r in self.platform.results() if r.get("where") == where and not r.get("framed")]

    def test_bounces_back_three_times_then_stays(self):
        # The panel sends itself to the root four times.
        self.platform.page(harness.APP, harness.PANEL_PATH,
                           report("panel", "if (visit <= 4) location.href = %s;" % json.dumps(ROOT)))
        # The fourth landing stays; it then ages the record past 15 s and
        # lands on another entry page ("/home"), which is sent back again.
        self.platform.page(harness.APP, "/", report("root", """
            if (visit === 4 && !sessionStorage.getItem('aged')) {
              sessionStorage.setItem('aged', '1');
              var r = JSON.parse(rec); r.t = Date.now() - 16000;
              sessionStorage.setItem('zelto.scope.bounce', JSON.stringify(r));
              location.href = '/home';
            }"""))
        self.platform.page(harness.APP, "/home", report("home"))
        self.start_shell(args=[START])
        fifth = self.platform.wait_result(lambda r: r.get("where") == "panel" and r["visit"] == 5,
                                          timeout=60)
        panels = self.results("panel")
        self.assertEqual([p["visit"] for p in panels], [1, 2, 3, 4, 5])
        self.assertEqual({p["href"] for p in panels}, {START})
        recs = [json.loads(p["rec"]) if p["rec"] else None for p in panels]
        self.assertIsNone(recs[0])
        self.assertEqual([r["n"] for r in recs[1:]], [1, 2, 3, 1])
        self.assertTrue(all(isinstance(r["t"], (int, float)) for r in recs[1:]))
        # The fourth landing stayed: its script ran with the record unchanged
        # (a bounce writes the record before it navigates).
        stayed = [r for r in self.results("root") if r["visit"] == 4]
        self.assertEqual(len(stayed), 1)
        self.assertEqual(json.loads(stayed[0]["rec"])["n"], 3)
        self.assertEqual(self.platform.requests(harness.APP, "/", "GET").__len__(), 4)
        self.assertEqual(len(self.platform.requests(harness.APP, "/home", "GET")), 1)
        # Bounces replace the entry page in the history: panel 1, then the
        # panel in place of each of the three bounced landings, the root that
        # stayed, the panel in place of /home.
        self.assertEqual(fifth["history"], 6)
        for r in self.platform.results():
            self.assertEqual(r["errs"], [], r)

    def test_without_session_storage_counts_in_the_address(self):
        # A stored record that is not JSON: the fallback counter in "zlb".
        self.platform.page(harness.APP, harness.PANEL_PATH, report("panel", """
            sessionStorage.setItem('zelto.scope.bounce', 'not json');
            if (visit === 1) location.href = '/';
            if (visit === 2) location.href = '/?zlb=2';"""))
        # The landing with zlb=2 stays; it then goes to a landing with
        # zlb=1, which is sent back with zlb=2.
        self.platform.page(harness.APP, "/", report("root", """
            if (location.search === '?zlb=2') location.href = '/index.html?zlb=1';"""))
        self.platform.page(harness.APP, "/index.html", report("index"))
        self.start_shell(args=[START + "&zlb=7"])
        self.platform.wait_result(lambda r: r.get("where") == "panel" and r["visit"] == 3, timeout=60)
        self.assertEqual([p["href"] for p in self.results("panel")],
                         [START + "&zlb=7", START + "&zlb=1", START + "&zlb=2"])
        self.assertEqual([p["rec"] for p in self.results("panel")], [None, "not json", "not json"])
        self.assertEqual([r["href"] for r in self.results("root")], [ROOT + "?zlb=2"])

    def test_frames_are_never_redirected(self):
        frame = '<iframe src="%s"></iframe>' % ROOT
        self.platform.page(harness.APP, harness.PANEL_PATH, report("panel", extra=frame))
        self.platform.page(harness.APP, "/", report("root", "if (window.top !== window) location.href = '/index.html';"))
        self.platform.page(harness.APP, "/index.html", report("index"))
        self.start_shell(args=[START])
        self.platform.wait_result(lambda r: r.get("where") == "index", timeout=60)
        framed = [(r["where"], r["framed"]) for r in self.platform.results()]
        self.assertEqual(sorted(framed), [("index", True), ("panel", False), ("root", True)])


S = "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10"
A = "https://app.zelto.io"
TARGET_CASES = [
    # (start, here, referrer, expected)
    (S, A, "", S),
    (S, A + "/", "", S),
    (S, A + "/index.html", "", S),
    (S, A + "/index.htm", "", S),
    (S, A + "/home", "", S),
    (S, A + "/index.html?zlb=1#top", "", S),
    (S, A + "/Home", "", ""),
    (S, A + "/home/", "", ""),
    (S, A + "/INDEX.html", "", ""),
    (S, A + "/?next=/x", "", ""),
    (S, A + "/?ticket=1", "", ""),
    (S, A + "/?auth=", "", ""),
    (S, A + "/?a=1&zelto_sso", "", ""),
    (S, A + "/home?share=1", "", ""),
    (S, A + "/?redirect=", "", ""),
    (S, A + "/?signin=1", "", ""),
    (S, A + "/?login", "", ""),
    (S, A + "/?Next=1", "", S),
    (S, A + "/app/sorvel", A + "/", ""),
    (S, A + "/app/sorvel?other=1", A + "/", ""),
    (S, A + "/app/sorvel/deeper/page", A + "/", ""),
    (S, A + "/app/sorvelx", "", ""),
    (S, A + "/app/sorvelx", A + "/", S),
    (S, A + "/app/other", A + "/", S),
    (S, A + "/app/other", A + "/home?q=1", S),
    (S, A + "/app/other", A + "/app/x", ""),
    (S, A + "/app/other", "https://play.zelto.io/", ""),
    (S, A + "/app/other", "not a url", ""),
    (S, A + "/app/other", "", ""),
    (S, "https://play.zelto.io/", "", ""),
    (S, A + ":8443/", "", ""),
    (S, "http://app.zelto.io/", "", ""),
    (S, A + ":443/", "", S),
    ("https://app.zelto.io/app/browser", A + "/", "", ""),
    ("https://app.zelto.io/app/browser/tab", A + "/", "", ""),
    ("https://app.zelto.io/app/browsers", A + "/", "", "https://app.zelto.io/app/browsers"),
    ("https://app.zelto.io/", A + "/", "", ""),
    ("https://app.zelto.io/app/", A + "/", "", ""),
    ("https://app.zelto.io/app//x", A + "/", "", ""),
    ("https://app.zelto.io/apps/sorvel", A + "/", "", ""),
    ("not a url", A + "/", "", ""),
    (S, "::", "", ""),
    # The start address as the URL parser writes it back.
    ("HTTPS://APP.zelto.io:443/app/sorvel?a=b c", A + "/", "", "https://app.zelto.io/app/sorvel?a=b%20c"),
]


class ScopeTarget(PageTest):
    def test_decision_table_in_a_real_page(self):
        page = ERRORS_JS + """<script>
            zpost({got: CASES.map(function (c) { return window.__zlScopeTarget(c[0], c[1], c[2]); }),
                   errs: __errs});</script>"""
        page = page.replace("CASES", json.dumps([c[:3] for c in TARGET_CASES]))
        self.platform.page(harness.APP, harness.PANEL_PATH, page)
        self.start_shell()
        r = self.platform.wait_result(lambda r: "got" in r)
        for case, got in zip(TARGET_CASES, r["got"]):
            self.assertEqual(got, case[3], case)
        self.assertEqual(len(r["got"]), len(TARGET_CASES))
        self.assertEqual(r["errs"], [])


if __name__ == "__main__":
    harness.main()
