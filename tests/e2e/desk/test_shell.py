"""The real shell binary: main window, start address, prefix lines, the
invoke bridge's admission by page origin, iframes, events."""

import json
import os
import signal
import subprocess

import harness
from harness import APP, PANEL_PATH, PANEL_URL
from pages import FRAME_HTML, PROBE_JS

XTOOL = os.environ.get("ZELTO_XTOOL", "")


def probe_page(extra_js=""):
    """A page that probes the page API, runs `extra_js` with `r` in scope and
    posts r; then follows window.__next if set."""
    return ("<script>" + PROBE_JS + "(async function () { var r = await zprobe();" + extra_js +
            " await zpost(r); if (window.__next) location.href = window.__next; })();</script>")


def web_process_env(shell_pid):
    for pid in harness.web_processes(shell_pid):
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                items = f.read().split(b"\0")
        except OSError:
            continue
        return dict(i.decode("utf-8", "replace").split("=", 1) for i in items if b"=" in i)
    raise AssertionError("no web process under the shell")


class MainWindow(harness.ShellTest):
    def test_panel_url_maximized_prefix_and_bridge(self):
        events = """
          r.kind = 'panel';
          var got = [];
          var un = await __ZELTO_SHELL__.event.listen('zelto://probe-ev', function (e) { got.push(e); });
          await __ZELTO_SHELL__.event.emit('zelto://probe-ev', {a: 1});
          await zcall('plugin:event|emit_to', {target: 'main', event: 'zelto://probe-ev', payload: [2]});
          await zcall('plugin:event|emit_to', {target: 'nobody', event: 'zelto://probe-ev', payload: 3});
          await new Promise(function (res) { var n = 0; (function w() { if (got.length >= 2 || ++n > 100) res(); else setTimeout(w, 20); })(); });
          un();
          await __ZELTO_SHELL__.event.emit('zelto://probe-ev', 'after');
          await zcall('plugin:app|version');
          r.events = got;
          r.bad_event = await zcall('plugin:event|emit', {event: 'a b'});
          r.no_event = await zcall('plugin:event|listen', {handler: 1});
          Object.prototype.zl_probe = 7;
          r.proto = ({}).zl_probe === 7;
          delete Object.prototype.zl_probe;
        """
        self.platform.page(APP, PANEL_PATH, probe_page(events))
        sh = self.start_shell()
        r = self.platform.wait_result(lambda r: r.get("kind") == "panel")
        self.assertEqual(r["where"], PANEL_URL)
        self.assertEqual(r["prefix"], PANEL_URL)
        self.assertEqual(r["lang"], "")
        self.assertEqual((r["api"], r["internal"]), ("object", "function"))
        self.assertEqual(r["version"], {"ok": True, "value": "1.1.0"})
        self.assertEqual(r["name"], {"ok": True, "value": "Zelto-sorvel"})
        self.assertEqual(r["identifier"], {"ok": True, "value": "io.zelto.desktop.sorvel"})
        # Not in the access table at all: refused by it.
        self.assertEqual(r["unknown"], {"ok": False, "error": "command zelto_nope is not allowed here"})
        # Admitted, but nobody handles it.
        self.assertEqual(r["vemba"], {"ok": False, "error": "command vemba_devtools not found"})
        self.assertEqual(r["set_size"], {"ok": False, "error": "command plugin:window|set_size is not allowed here"})
        self.assertEqual(r["events"], [{"name": "zelto://probe-ev", "payload": {"a": 1}},
                                       {"name": "zelto://probe-ev", "payload": [2]}])
        self.assertEqual(r["bad_event"]["error"],
                         "invalid argument event for command plugin:event|emit: "
                         "event names hold only letters, digits, '-', '/', ':' and '_'")
        self.assertEqual(r["no_event"]["error"], "invalid argument event for command plugin:event|listen: required")
        self.assertTrue(r["proto"])

        wid = sh.windows()[0]
        self.assertEqual(harness.window_title(wid), "Pelvar — Sorvel")
        icon = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_ICON"], capture_output=True, text=True).stdout
        self.assertIn("Icon (32 x 32)", icon)
        self.assertTrue({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= harness.window_states(wid))
        self.assertGreater(harness.window_geometry(wid)[2], 1280)
        subprocess.run([XTOOL, "restore", str(wid)], check=True)
        harness.wait_until(lambda: harness.window_geometry(wid)[2:] == (1280, 800), what="restored 1280x800")
        subprocess.run(["xdotool", "windowsize", str(wid), "100", "100"], check=True)
        harness.wait_until(lambda: harness.window_geometry(wid)[2:] == (480, 360), what="clamped to 480x360")
        # The website data lives under the identifier.
        self.assertTrue(os.path.isdir(os.path.join(sh.env["XDG_DATA_HOME"], "io.zelto.desktop.sorvel")))

    def test_persian_locale_and_webkit_variables(self):
        self.platform.page(APP, PANEL_PATH, probe_page("r.kind = 'fa';"))
        sh = self.start_shell(env={"LANG": "fa_IR.UTF-8", "WEBKIT_DISABLE_DMABUF_RENDERER": None,
                                   "WEBKIT_DISABLE_COMPOSITING_MODE": "0"})
        r = self.platform.wait_result(lambda r: r.get("kind") == "fa")
        self.assertEqual(r["lang"], "fa")
        self.assertEqual(harness.window_title(sh.windows()[0]), "پلوار")
        # The web process inherits what the shell set before WebKit started.
        env = web_process_env(sh.pid)
        self.assertEqual(env.get("WEBKIT_DISABLE_DMABUF_RENDERER"), "1")
        self.assertEqual(env.get("WEBKIT_DISABLE_COMPOSITING_MODE"), "0")

    def test_shared_signin_off_logs_once(self):
        self.platform.page(APP, PANEL_PATH, probe_page("r.kind = 'off';"))
        sh = self.start_shell(env={"ZELTO_SHARED_SIGNIN": " 0 "})
        self.platform.wait_result(lambda r: r.get("kind") == "off")
        self.assertEqual(sh.stderr().count("[zelto-signin] start: off\n"), 1)


class Failures(harness.ShellTest):
    def test_no_display_aborts_with_the_framework_error(self):
        sh = self.start_shell(env={"DISPLAY": None, "WAYLAND_DISPLAY": None, "ZELTO_SHARED_SIGNIN": "0"})
        self.assertEqual(sh.wait(timeout=30), -signal.SIGABRT)
        self.assertIn("error while running zelto desktop shell: cannot open the display\n", sh.stderr())


class StartAddress(harness.ShellTest):
    def test_first_argument_rule(self):
        typed = "https://app.zelto.io/app/typed?x=1#frag"
        caps_host = "https://APP.Zelto.IO/app/typed?y=2"
        cases = [
            ([], PANEL_URL, PANEL_URL),
            ([typed], typed, typed),
            ([caps_host], caps_host, "https://app.zelto.io/app/typed?y=2"),
            ([typed, "https://play.zelto.io/app/typed"], typed, typed),
            (["http://app.zelto.io/app/typed"], PANEL_URL, PANEL_URL),
            (["https://play.zelto.io/app/typed"], PANEL_URL, PANEL_URL),
            (["https://other.test/app/typed"], PANEL_URL, PANEL_URL),
            (["not a url"], PANEL_URL, PANEL_URL),
            ([""], PANEL_URL, PANEL_URL),
            ([b"https://app.zelto.io/app/typed\xff"], PANEL_URL, PANEL_URL),
        ]
        for host in (APP, "play.zelto.io", "other.test"):
            self.platform.page(host, "/app/typed", probe_page())
        self.platform.page(APP, PANEL_PATH, probe_page())
        for args, prefix, where in cases:
            with self.subTest(args=args):
                n = len(self.platform.results())
                sh = self.start_shell(args=args)
                harness.wait_until(lambda: len(self.platform.results()) > n, timeout=30, what="a result")
                r = self.platform.results()[n]
                self.assertEqual((r["prefix"], r["where"]), (prefix, where))
                self.assertTrue(sh.alive())
                sh.kill()

    def test_scheme_in_capitals_opens_the_app_page(self):
        # The typed address is kept for the prefix line, but the window shows
        # the local page: nothing is asked of the platform for it. A second
        # shell started afterwards gives the signal that the first had time.
        self.platform.page(APP, "/app/caps", probe_page())
        self.platform.page(APP, PANEL_PATH, probe_page("r.kind = 'second';"))
        first = self.start_shell(args=["HTTPS://app.zelto.io/app/caps"])
        first.windows()
        self.start_shell()
        self.platform.wait_result(lambda r: r.get("kind") == "second")
        self.assertEqual(self.platform.requests(path="/app/caps"), [])
        self.assertTrue(first.alive())


class Admission(harness.ShellTest):
    def test_page_origins(self):
        chain = [
            ("https", APP, True),
            ("https", "play.zelto.io", True),
            ("https", "sub.zelto.io", True),  # not pre-allowed: the TLS-error path
            ("https", "zelto.io", False),
            ("http", APP, False),
            ("https", "other.test", False),
        ]
        # One path per hop: the platform routes by host and path, not scheme.
        where = ["%s://%s/app/chain%d" % (scheme, host, i) for i, (scheme, host, _) in enumerate(chain)]
        for i, (scheme, host, _) in enumerate(chain):
            nxt = where[i + 1] if i + 1 < len(chain) else ""
            self.platform.page(host, "/app/chain%d" % i, "<script>window.__next = %s;</script>" % json.dumps(nxt) +
                               probe_page("r.kind = 'chain';"))
        self.start_shell(args=[where[0]])
        for (scheme, host, admitted), w in zip(chain, where):
            with self.subTest(where=w):
                r = self.platform.wait_result(lambda r: r.get("kind") == "chain" and r["where"] == w)
                self.assertEqual(r["api"], "object")  # refused pages keep the API
                if admitted:
                    self.assertEqual(r["version"], {"ok": True, "value": "1.1.0"})
                else:
                    self.assertEqual(r["version"],
                                     {"ok": False, "error": "command plugin:app|version is not allowed here"})
                    self.assertEqual(r["vemba"],
                                     {"ok": False, "error": "command vemba_devtools is not allowed here"})

    def test_iframes_cannot_invoke(self):
        self.platform.page(APP, "/frame", FRAME_HTML)
        self.platform.page("other.test", "/frame", FRAME_HTML)
        self.platform.page(APP, PANEL_PATH, probe_page("r.kind = 'top';") +
                           '<iframe src="/frame"></iframe><iframe src="https://other.test/frame"></iframe>')
        self.start_shell()
        top = self.platform.wait_result(lambda r: r.get("kind") == "top")
        self.assertEqual(top["version"]["value"], "1.1.0")
        for host in (APP, "other.test"):
            with self.subTest(frame=host):
                r = self.platform.wait_result(lambda r: r.get("kind") == "frame" and r["frame"] == host)
                self.assertEqual((r["api"], r["internal"], r["prefix"]), ("undefined", "undefined", "undefined"))
                self.assertEqual(r["handler"], "object")  # WebKit lets every frame post
                for k in ("nokey", "guess", "object"):
                    self.assertEqual(json.loads(r[k]), {"ok": False, "error": "invalid invoke key"}, k)
                self.assertEqual(json.loads(r["deep"]), {"ok": False, "error": "invalid invoke message"})


if __name__ == "__main__":
    harness.main()
