"""Drives pages of the real shell step by step: each driver page long-polls
the test platform for a piece of script, runs it and posts its answer, so a
test can call a command, look at the window from outside and go on."""

import collections
import json
import subprocess
import threading
import time
import urllib.parse

import harness

# The page's name comes from its address (?d=NAME), so every window of a
# test can be told apart. zcall answers {ok, value} or {ok: false, error}.
DRIVER_JS = r"""
window.zcall = async function (cmd, args) {
  try { return {ok: true, value: await window.__ZELTO_SHELL__.core.invoke(cmd, args || {})}; }
  catch (e) { return {ok: false, error: e}; }
};
(async function () {
  var name = new URLSearchParams(location.search).get('d') || 'main';
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  for (;;) {
    var r;
    try { r = await fetch('/__cmd?w=' + encodeURIComponent(name), {cache: 'no-store'}); }
    catch (e) { await new Promise(function (res) { setTimeout(res, 100); }); continue; }
    if (r.status !== 200) continue;
    var job = await r.json();
    var out;
    try { out = {ok: true, value: await new AsyncFunction(job.code)()}; }
    catch (e) { out = {ok: false, error: String(e)}; }
    await zpost({driver: name, seq: job.seq, out: out});
  }
})();
"""


class Driver:
    def __init__(self, platform, prefixes=("/app/", "/game/")):
        self.platform = platform
        self._cond = threading.Condition()
        self._queues = collections.defaultdict(collections.deque)
        self._seq = 0
        platform.route("*", "/__cmd", handler=self._next_job)
        for p in prefixes:
            platform.page("*", p, "<script>" + DRIVER_JS + "</script>", prefix=True)

    def _next_job(self, req):
        query = urllib.parse.urlsplit(req.path).query
        name = urllib.parse.parse_qs(query).get("w", [""])[0]
        end = time.monotonic() + 1.0
        with self._cond:
            while not self._queues[name]:
                left = end - time.monotonic()
                if left <= 0:
                    return 204, {}, b""
                self._cond.wait(left)
            job = self._queues[name].popleft()
        return 200, {"Content-Type": "application/json"}, json.dumps(job)

    def send(self, name, code):
        """Hands `code` to page `name` without waiting for its answer (for
        steps that end the page); its sequence number."""
        with self._cond:
            self._seq += 1
            self._queues[name].append({"seq": self._seq, "code": code})
            self._cond.notify_all()
            return self._seq

    def run(self, name, code, timeout=30):
        """Runs `code` (an async function body) in page `name`; its answer."""
        seq = self.send(name, code)
        r = self.platform.wait_result(lambda r: r.get("seq") == seq, timeout)
        out = r["out"]
        if not out["ok"]:
            raise AssertionError("page %s threw: %s" % (name, out["error"]))
        return out["value"]

    def call(self, name, cmd, args=None):
        """The command's answer as {ok, value} or {ok: False, error}."""
        return self.run(name, "return await zcall(%s, %s);" % (json.dumps(cmd), json.dumps(args or {})))

    def inner_size(self, name):
        return tuple(self.run(name, "return [innerWidth, innerHeight];"))


def window_by_title(shell, title, timeout=20):
    """The X window of `shell` whose title is `title`."""
    def find():
        for wid in shell.windows(timeout=timeout):
            try:
                if harness.window_title(wid) == title:
                    return wid
            except subprocess.CalledProcessError:
                pass  # closed meanwhile
        return None
    return harness.wait_until(find, timeout=timeout, what="window titled %r" % title)


def visible_windows(shell):
    """The shell's visible top-level windows. xdotool's search walks the whole
    window tree and gives up on a window that goes away meanwhile (the inspector
    and tooltips come and go), so an empty answer for a live shell is asked
    again."""
    for _ in range(40):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(shell.pid)],
                           capture_output=True, text=True)
        ids = sorted(int(x) for x in r.stdout.split())
        if ids or not shell.alive():
            return ids
        time.sleep(0.05)
    return ids


def active_window():
    r = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return int(r.stdout) if r.returncode == 0 and r.stdout.strip() else None


def activate(wid):
    """Gives a window the focus from outside, as a click would."""
    subprocess.run(["xdotool", "windowactivate", str(wid)], check=True)


def frame_extents(wid):
    """_NET_FRAME_EXTENTS (left, right, top, bottom) as the window manager set them."""
    r = subprocess.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], capture_output=True, text=True)
    if "=" not in r.stdout:
        return None
    return tuple(int(x) for x in r.stdout.split("=", 1)[1].split(","))


MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
FULLSCREEN = "_NET_WM_STATE_FULLSCREEN"
