"""Gate and ready commands answered by the real shell for the own page and
refused elsewhere; the window title and the boot language for a table of
locale settings, read from the real window and from the page."""

import json

from pagekit import ERRORS_JS, PageTest, harness

GATE_PAGE = ERRORS_JS + """
<script>
var core = __ZELTO_SHELL__.core;
function call(c, a) { return core.invoke(c, a || {}).then(function (v) { return {ok: v}; },
                                                          function (e) { return {err: e}; }); }
(async function () {
  var r = {at: location.host + location.search, further: !('__ZL_BOOT_LANG' in window)};
  for (var c of ['zelto_gate_open', 'zelto_gate_show', 'zelto_app_ready']) r[c] = await call(c);
  var q = location.search;
  if (!r.further && q.indexOf('standalone=1') >= 0 && OPEN_FURTHER) {
    r.opened = [];
    for (var label of ['private-x', 'zelto-battle-1'])
      r.opened.push(await call('zelto_open_window', {url: 'https://app.zelto.io/app/sorvel?w=' + label,
                                                     label: label}));
  }
  r.errs = __errs;
  await zpost(r);
  if (r.further) return;
  if (q.indexOf('standalone=1') >= 0) location.href = 'https://app.zelto.io/app/other?path=1';
  else if (q === '?path=1') location.href = 'https://play.zelto.io/app/sorvel?sub=1';
})();
</script>
"""

OWN = {"zelto_gate_open": {"ok": None}, "zelto_gate_show": {"ok": None}, "zelto_app_ready": {"ok": None}}
NOT_OWN = {"zelto_gate_open": {"err": "gate: not the application's own page"},
           "zelto_gate_show": {"err": "gate: not the application's own page"},
           "zelto_app_ready": {"err": "ready: not the application's own page"}}


class GateAndReady(PageTest):
    def run_pages(self, places, open_further):
        page = GATE_PAGE.replace("OPEN_FURTHER", json.dumps(open_further))
        self.platform.page(harness.APP, harness.PANEL_PATH, page)
        self.platform.page(harness.APP, "/app/other", page)
        self.platform.page("play.zelto.io", harness.PANEL_PATH, page)
        self.start_shell()
        results = {}
        for at in places:
            results[at] = self.platform.wait_result(lambda r, at=at: r.get("at") == at, timeout=60)
        for at, r in results.items():
            with self.subTest(at=at):
                self.assertEqual(r["errs"], [])
                want = OWN if at.startswith("app.zelto.io") and "?w=" not in at else NOT_OWN
                self.assertEqual({k: r[k] for k in want}, want)
                self.assertEqual(r["further"], "?w=" in at)
        return results

    def test_main_window_on_the_panel_host_only(self):
        # The panel page, another panel on the same host, then a page of
        # another subdomain (admitted by the access table, not the own page).
        self.run_pages(("app.zelto.io?standalone=1&sv=1.1.0.10", "app.zelto.io?path=1",
                        "play.zelto.io?sub=1"), False)

    def test_further_windows_are_not_the_own_page(self):
        # Windows opened by the page under labels that the access table
        # admits, showing the panel page itself.
        self.platform.page(harness.APP, "/probe", """<script>
            __ZELTO_SHELL__.core.invoke('zelto_open_window', {url: 'x'}).then(
                function (v) { zpost({probe: v}); }, function (e) { zpost({probe: String(e)}); });
            </script>""")
        sh = self.start_shell(args=["https://app.zelto.io/probe"])
        probe = self.platform.wait_result(lambda r: "probe" in r)["probe"]
        sh.kill()
        if probe == "command zelto_open_window not found":
            self.skipTest("this build has no zelto_open_window yet")
        with self.platform.router.lock:
            self.platform.router.results.clear()
        results = self.run_pages(("app.zelto.io?standalone=1&sv=1.1.0.10", "app.zelto.io?w=private-x",
                                  "app.zelto.io?w=zelto-battle-1"), True)
        self.assertEqual(results["app.zelto.io?standalone=1&sv=1.1.0.10"]["opened"],
                         [{"ok": None}, {"ok": None}])


ENGLISH = "Pelvar \u2014 Sorvel"
PERSIAN = "\u067e\u0644\u0648\u0627\u0631"
LOCALE_CASES = [
    # (environment, title, boot language)
    ({}, ENGLISH, ""),
    ({"LANG": "fa_IR.UTF-8"}, PERSIAN, "fa"),
    ({"LANGUAGE": "fa:en"}, ENGLISH, ""),
    ({"LANGUAGE": "fa:en", "LANG": "en_US.UTF-8"}, PERSIAN, "en"),
    ({"LANGUAGE": ":  :fa", "LANG": "de_DE"}, PERSIAN, "de"),
    ({"LC_ALL": "C"}, ENGLISH, ""),
    ({"LC_ALL": "C", "LANG": "fa_IR"}, ENGLISH, "fa"),
    ({"LC_ALL": "C.UTF-8", "LANGUAGE": "fa"}, ENGLISH, ""),
    ({"LANG": "en_US"}, ENGLISH, "en"),
    ({"LANG": " fa_IR"}, PERSIAN, ""),
    ({"LANG": "FA"}, PERSIAN, "fa"),
    ({"LANG": "pes_IR"}, PERSIAN, ""),
    ({"LC_MESSAGES": "", "LANG": "fa_IR"}, PERSIAN, "fa"),
    ({"LC_MESSAGES": "zh_CN.GB2312", "LANG": "fa_IR"}, ENGLISH, "zh"),
]

LANG_PAGE = """<script>zpost({lang: window.__ZL_BOOT_LANG, has: '__ZL_BOOT_LANG' in window});</script>"""


class TitleAndBootLanguage(PageTest):
    def test_locale_table(self):
        self.platform.page(harness.APP, harness.PANEL_PATH, LANG_PAGE)
        for i, (env, title, lang) in enumerate(LOCALE_CASES):
            with self.subTest(env=env):
                with self.platform.router.lock:
                    self.platform.router.results.clear()
                sh = self.start_shell(env=env)
                got = self.platform.wait_result(lambda r: "lang" in r, timeout=60)
                self.assertEqual(got, {"lang": lang, "has": True})
                wid = sh.windows()[0]
                self.assertEqual(harness.window_title(wid), title)
                sh.kill()


if __name__ == "__main__":
    harness.main()
