"""Pieces shared by the sign-in end-to-end tests: a stateful sign-in service on
the test platform, the shared record in the session's keyring, panel pages
that call the sign-in commands, and the shell's "[zelto-signin] " lines.

Every test makes its own user id, tokens and tickets (the keyring is shared
by the whole test session; CTest runs these tests under one resource lock).
"""

import json
import os
import secrets
import subprocess
import threading
import time

import harness

APP = harness.APP
SERVICE = "io.zelto.desktop.signin"
PREFIX = "[zelto-signin] "
ARROW = "\u2192"
HANDOFF_OK = "start: shared session " + ARROW + " ticket hand-off"

CALL_JS = """
window.zcall = (cmd, args) => window.__ZELTO_SHELL__.core.invoke(cmd, args || {}).then(
    (v) => ({ok: v}), (e) => ({err: e}));
"""


def uid(tag):
    return "u-%s-%s" % (tag, secrets.token_hex(4))


def token(tag, n=24):
    """A token-charset text of at least 16 bytes, distinct per call."""
    return ("%s.%s" % (tag, secrets.token_urlsafe(n)))[:4096]


# ---- keyring ----------------------------------------------------------------

def record_json(user_id, refresh_token, updated_at=1):
    return json.dumps({"v": 1, "user_id": user_id, "refresh_token": refresh_token,
                       "updated_at": updated_at}, separators=(",", ":"))


def store_secret(text, env=None):
    subprocess.run(["secret-tool", "store", "--label=zelto e2e", "service", SERVICE,
                    "username", "shared", "target", "default"],
                   input=text.encode(), check=True, env=env)


def stored_secret():
    """The record item's secret, or None when there is none."""
    r = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "username", "shared"],
                       capture_output=True)
    return r.stdout.decode() if r.returncode == 0 else None


def stored_record():
    s = stored_secret()
    return json.loads(s) if s else None


def clear_secret():
    subprocess.run(["secret-tool", "clear", "service", SERVICE, "username", "shared"],
                   capture_output=True)


# ---- the sign-in service ----------------------------------------------------

class SigninService:
    """The platform's sign-in API, stateful: tickets are single-use, refresh
    tokens rotate, access tokens are the ones it issued. `fail[path]` scripts
    one answer per request: (status, body) or a callable(req) -> (status, body)."""

    def __init__(self, platform, tag):
        self.platform = platform
        self.tag = tag
        self.lock = threading.Lock()
        self.users = {}          # refresh token -> user id
        self.access = {}         # access token -> user id
        self.tickets = {}        # ticket -> user id (unused ones)
        self.redeemed = []       # tickets redeemed, in order
        self.logouts = []        # refresh tokens revoked
        self.fail = {}
        self.ticket_reply = {}   # access token -> (status, body) in place of a ticket
        self.session_reply = {}  # ticket -> (status, body) in place of a session
        for path, fn in (("/api/sso/ticket", self._ticket), ("/api/sso/client-session", self._session),
                         ("/api/auth/refresh", self._refresh), ("/api/auth/logout", self._logout)):
            platform.route(APP, path, method="POST", handler=self._wrap(path, fn))
        platform.route(APP, "/api/sso/session", handler=self._browser_session)

    def _wrap(self, path, fn):
        def h(req):
            with self.lock:
                f = self.fail.get(path)
            if f is not None:
                status, body = f(req) if callable(f) else f
                return status, {"Content-Type": "application/json"}, body
            with self.lock:
                status, body = fn(req)
            return status, {"Content-Type": "application/json"}, json.dumps(body)
        return h

    def new_user(self, tag=None):
        """A signed-in user: (user id, its refresh token, an access token)."""
        u = uid(tag or self.tag)
        rt, at = token("rt-" + self.tag), token("at-" + self.tag)
        with self.lock:
            self.users[rt] = u
            self.access[at] = u
        return u, rt, at

    def issue_ticket(self, user_id):
        t = token("tk-" + self.tag)
        with self.lock:
            self.tickets[t] = user_id
        return t

    def _ticket(self, req):
        auth = req.header("Authorization") or ""
        at = auth[len("Bearer "):].strip(" \t") if auth.startswith("Bearer ") else None
        if at in self.ticket_reply:
            return self.ticket_reply[at]
        u = self.access.get(at)
        if u is None:
            return 401, {"error": "unknown access token"}
        t = token("tk-" + self.tag)
        self.tickets[t] = u
        return 200, {"ticket": t}

    def _redeem(self, t):
        u = self.tickets.pop(t, None)
        if u is not None:
            self.redeemed.append(t)
        return u

    def _session(self, req):
        t = req.json().get("ticket")
        if t in self.session_reply:
            return self.session_reply[t]
        u = self._redeem(t.strip(" \t") if isinstance(t, str) else t)
        if u is None:
            return 401, {"error": "bad ticket"}
        rt, at = token("rt-" + self.tag), token("at-" + self.tag)
        self.users[rt] = u
        self.access[at] = u
        return 200, {"user": {"id": u}, "token": at, "refreshToken": rt}

    def _refresh(self, req):
        u = self.users.pop(req.json().get("refreshToken"), None)
        if u is None:
            return 401, {"error": "unknown refresh token"}
        rt, at = token("rt-" + self.tag), token("at-" + self.tag)
        self.users[rt] = u
        self.access[at] = u
        return 200, {"token": at, "refreshToken": rt}

    def _logout(self, req):
        body = req.json()
        self.logouts.append(body)
        self.users.pop(body.get("refreshToken"), None)
        return 200, {"ok": True}

    def _browser_session(self, req):
        """The hand-off address: redeems the ticket, sets the session cookie
        and goes on to `next`."""
        from urllib.parse import parse_qs, urlsplit
        q = parse_qs(urlsplit(req.path).query)
        t, nxt = q.get("ticket", [""])[0], q.get("next", ["/"])[0]
        with self.lock:
            u = self._redeem(t)
        if u is None:
            return 401, {"Content-Type": "text/plain"}, "bad ticket"
        return 302, {"Location": nxt, "Set-Cookie": "zsid=%s; Path=/; Secure" % u}, ""


def page_html(script, report=True):
    """The body of a panel page as panel_page() serves it (RESULT_JS included)."""
    first = ("await zpost({page: location.href, cookie: document.cookie});\n" if report else "")
    return ("<!doctype html><meta charset=utf-8><script>" + harness.RESULT_JS + "</script><script>" +
            CALL_JS + "(async () => {\n" + first + script + "\n})();</script>")


def panel_page(platform, script, path=harness.PANEL_PATH, host=APP, report=True, **kw):
    """A panel page that defines zcall() and runs `script` (an async body).
    With `report`, it first posts {"page": href, "cookie": document.cookie}.
    `repeat=1`: served once (a clean-up's reload then finds nothing)."""
    first = ("await zpost({page: location.href, cookie: document.cookie});\n" if report else "")
    platform.page(host, path, "<script>" + CALL_JS + "(async () => {\n" + first + script +
                  "\n})();</script>", **kw)


# ---- the shell --------------------------------------------------------------

def signin_lines(shell):
    return [l[len(PREFIX):] for l in shell.stderr().splitlines() if l.startswith(PREFIX)]


def start_lines(shell):
    return [l for l in signin_lines(shell) if l.startswith("start: ")]


def wait_line(shell, pred, timeout=30, what="a sign-in log line"):
    if isinstance(pred, str):
        text = pred
        pred = lambda l: l == text  # noqa: E731
    return harness.wait_until(lambda: next((l for l in signin_lines(shell) if pred(l)), None),
                              timeout=timeout, what=what + "; stderr so far:\n")


def watcher_running(shell):
    """Whether the shell's sign-out watcher thread exists."""
    task = "/proc/%d/task" % shell.pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "comm")) as f:
                if f.read().strip() == "zelto-watch":
                    return True
        except FileNotFoundError:
            pass
    return False


def page_loads(platform, path=harness.PANEL_PATH, host=APP):
    return [r for r in platform.requests(host=host, path=path, method="GET")]


class LockHolder:
    """Another process that holds the device lock: a fresh "device.lock" with
    its pid, kept for as long as the holder lives."""

    def __init__(self, signin_dir):
        os.makedirs(signin_dir, mode=0o700, exist_ok=True)
        self.path = os.path.join(signin_dir, "device.lock")
        self.proc = subprocess.Popen(["sleep", "60"])
        with open(self.path, "x") as f:
            f.write("%d\n" % self.proc.pid)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


def signin_dir_for(home):
    """The sign-in directory the shell computes for HOME under the session's
    XDG_RUNTIME_DIR (when ZELTO_SIGNIN_DIR is not given)."""
    h = 0x84222325
    for b in home.encode():
        h = ((h ^ b) * 0x1B3) & 0xFFFFFFFF
    return os.path.join(os.environ["XDG_RUNTIME_DIR"], "zelto-signin-%08x" % h)


class SigninTest(harness.ShellTest):
    """A fresh test platform, sign-in service and empty record per test."""

    def setUp(self):
        super().setUp()
        clear_secret()
        self.service = SigninService(self.platform, self._testMethodName[:12])
        self.dir = os.path.join(self.root, "signin")

    def tearDown(self):
        super().tearDown()
        clear_secret()

    def shell(self, args=(), env=None, **kw):
        e = {"ZELTO_SIGNIN_DIR": self.dir}
        e.update(env or {})
        return self.start_shell(args=args, env=e, **kw)

    def stamp(self):
        try:
            with open(os.path.join(self.dir, "signed-out-at")) as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def write_stamp(self, value, d=None):
        d = d or self.dir
        os.makedirs(d, exist_ok=True)
        tmp = os.path.join(d, "signed-out-at.tmp")
        with open(tmp, "w") as f:
            f.write("%d\n" % value)
        os.rename(tmp, os.path.join(d, "signed-out-at"))

    def signin_requests(self):
        return [r for r in self.platform.requests(host=APP) if r.path.startswith("/api/")]


def now_ms():
    return int(time.time() * 1000)
