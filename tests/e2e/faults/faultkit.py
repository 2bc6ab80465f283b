"""Pieces of the fault campaign: lanes that run cases side by side, each with
its own test platform and its own Secret Service (a private bus with nothing
activatable on it and a gnome-keyring of the lane's own), so that cases of
different lanes share no record; a stateful sign-in service whose requests
are progress signals; the checks that every kill must leave true.

A case is a function(lane, root) that raises AssertionError (or any error)
when it finds a fault."""

import os
import re
import shutil
import signal
import subprocess
import threading
import time

import harness
import signinkit
from zelto_platform import Platform

APP = harness.APP
SERVICE = signinkit.SERVICE
KEYRING_PASSWORD = "zelto-fault-keyring"
STALE_S = 21  # a little more than the lock's stale age of 20 s

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Failed(AssertionError):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


def check_eq(got, want, what):
    if got != want:
        raise Failed("%s: got %r, want %r" % (what, got, want))


# ---- a private Secret Service ----------------------------------------------

class Keyring:
    """A session bus on which nothing is activated, and a gnome-keyring
    unlocked on it. The daemon can be killed, stopped and started again;
    its keyring files stay, so a restarted daemon has the same items."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "keyring-home")
        self.run_dir = os.path.join(root, "run")
        for d in (self.home, self.run_dir):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.run_dir, 0o700)
        sock = os.path.join(root, "bus")
        conf = os.path.join(root, "bus.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONFIG % sock)
        self.address = "unix:path=" + sock
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        harness.wait_until(lambda: os.path.exists(sock), timeout=10, what="the private bus")
        self.env = {k: v for k, v in os.environ.items()}
        self.env.update({"DBUS_SESSION_BUS_ADDRESS": self.address, "HOME": self.home,
                         "XDG_RUNTIME_DIR": self.run_dir,
                         "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                         "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                         "XDG_CACHE_HOME": os.path.join(self.home, ".cache")})
        self.daemon = None
        self.start()

    def owned(self):
        r = subprocess.run(["dbus-send", "--bus=" + self.address, "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"], capture_output=True, text=True)
        return "boolean true" in r.stdout

    def start(self):
        self.daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, env=self.env)
        self.daemon.stdin.write(KEYRING_PASSWORD.encode())
        self.daemon.stdin.close()
        harness.wait_until(self.owned, timeout=15, what="the keyring to own its name")

    def kill(self):
        if self.daemon and self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGCONT)
            self.daemon.kill()
            self.daemon.wait()
        harness.wait_until(lambda: not self.owned(), timeout=10, what="the keyring to lose its name")

    def ensure(self):
        if self.daemon is None or self.daemon.poll() is not None:
            self.start()

    def close(self):
        if self.daemon and self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGCONT)
            self.daemon.kill()
            self.daemon.wait()
        self.bus.kill()
        self.bus.wait()

    # The shared record item, through the lane's bus.
    def _tool(self, *args, data=None):
        return subprocess.run(["secret-tool", *args], input=data, capture_output=True, env=self.env, timeout=30)

    def store(self, text):
        r = self._tool("store", "--label=zelto fault", "service", SERVICE, "username", "shared", "target", "default",
                       data=text.encode())
        check(r.returncode == 0, "secret-tool store failed: %r" % r.stderr)

    def clear(self):
        self._tool("clear", "service", SERVICE, "username", "shared")

    def secrets(self):
        """The secret of every item that the record lookup could find."""
        r = self._tool("search", "--all", "--unlock", "service", SERVICE, "username", "shared")
        out = r.stdout.decode("utf-8", "replace")
        return [m for m in re.findall(r"^secret = (.*)$", out, re.M)]


# ---- a sign-in service whose requests are progress signals ------------------

class Service(signinkit.SigninService):
    """The stateful sign-in API of the sign-in tests, counting each request
    as it arrives (before it is answered) and running a hook for it first.
    A refresh keeps the old token valid, so that a start killed after the
    service rotated the token but before the new one was stored can still be
    finished by the next start."""

    def __init__(self, platform, tag):
        self.cond = threading.Condition()
        self.count = {}
        self.hooks = {}
        self.issued = {}  # every refresh token ever issued -> its user
        super().__init__(platform, tag)

    def new_user(self, tag=None):
        u, rt, at = super().new_user(tag)
        self.issued[rt] = u
        return u, rt, at

    def _wrap(self, path, fn):
        inner = super()._wrap(path, fn)

        def h(req):
            with self.cond:
                self.count[path] = self.count.get(path, 0) + 1
                self.cond.notify_all()
            hook = self.hooks.get(path)
            if hook:
                hook(req)
            return inner(req)
        return h

    def _refresh(self, req):
        u = self.users.get(req.json().get("refreshToken"))
        if u is None:
            return 401, {"error": "unknown refresh token"}
        rt, at = signinkit.token("rt-" + self.tag), signinkit.token("at-" + self.tag)
        self.users[rt] = u
        self.issued[rt] = u
        self.access[at] = u
        self.last_refresh = rt
        return 200, {"token": at, "refreshToken": rt}

    def seen(self, path):
        with self.cond:
            return self.count.get(path, 0)

    def wait_seen(self, path, n=1, timeout=60):
        end = time.monotonic() + timeout
        with self.cond:
            while self.count.get(path, 0) < n:
                left = end - time.monotonic()
                if left <= 0:
                    raise Failed("no request %s #%d" % (path, n))
                self.cond.wait(left)


# ---- lanes -------------------------------------------------------------------

class Lane:
    """One worker: a test platform and a keyring; its cases run one by one."""

    def __init__(self, n, top):
        self.n = n
        self.dir = os.path.join(top, "lane%d" % n)
        os.makedirs(self.dir)
        self.platform = Platform(self.dir)
        self.keyring = Keyring(os.path.join(self.dir, "kr"))
        self.cases = 0
        self.pages = {}
        self.page_lock = threading.Lock()

    def close(self):
        self.keyring.close()
        self.platform.close()

    def fresh(self, tag):
        """A clean platform (no routes, no records) and an empty record."""
        self.platform.reset()
        self.keyring.ensure()
        self.keyring.clear()
        self.pages = {}
        self.cases += 1
        root = os.path.join(self.dir, "c%03d-%s" % (self.cases, re.sub(r"[^A-Za-z0-9]+", "-", tag)))
        os.makedirs(root)
        return root

    def stored_user(self, svc, tag=None):
        """A new user of `svc` whose sign-in record the keyring holds:
        (user id, refresh token, the record's text)."""
        u, rt, _ = svc.new_user(tag)
        text = signinkit.record_json(u, rt)
        self.keyring.store(text)
        return u, rt, text

    def serve_once(self, path, html, host=APP):
        """`html` for the next load of `path` only; later loads (the reload
        after a sign-out's clean-up, say) get an empty page."""
        with self.page_lock:
            first = (host, path) not in self.pages
            self.pages[(host, path)] = html
        if first:
            def handler(req, key=(host, path)):
                with self.page_lock:
                    body = self.pages.get(key)
                    self.pages[key] = None
                return 200, {"Content-Type": "text/html; charset=utf-8"}, body or "<!doctype html><p>again"
            self.platform.route(host, path, method="GET", handler=handler)

    def shell(self, root, name, args=(), env=None, signin_dir=None):
        e = {"DBUS_SESSION_BUS_ADDRESS": self.keyring.address, "XDG_RUNTIME_DIR": self.keyring.run_dir,
             "NO_AT_BRIDGE": "1", "ZELTO_TEST_RAN": os.path.join(root, "ran")}
        if signin_dir:
            e["ZELTO_SIGNIN_DIR"] = signin_dir
        e.update(env or {})
        return harness.Shell(os.path.join(root, name), self.platform, args=args, env=e,
                             home=os.path.join(root, "home"))


def kill_now(sh):
    """SIGKILL to the shell itself, then to what it left in its group. The
    shell is reaped only after its group's kill (Shell.kill), so that the
    group's id cannot have passed to another process in between."""
    try:
        os.kill(sh.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    sh.wait(timeout=20)
    sh.kill()


def run_lanes(cases, lanes, top):
    """Runs (name, fn) cases on `lanes` workers, longest queue first taken.
    Returns {name: None | error text} and {name: what the case noted}."""
    results = {}
    notes = {}
    queue = list(cases)
    qlock = threading.Lock()

    def worker(n):
        try:
            lane = Lane(n, top)
        except Exception as e:  # noqa: BLE001
            with qlock:
                while queue:
                    name, _ = queue.pop(0)
                    results[name] = "lane could not start: %r" % e
            return
        try:
            while True:
                with qlock:
                    if not queue:
                        return
                    name, fn = queue.pop(0)
                root = lane.fresh(name)
                t0 = time.monotonic()
                try:
                    notes[name] = fn(lane, root)
                    results[name] = None
                except Exception as e:  # noqa: BLE001
                    results[name] = "%s: %s" % (type(e).__name__, e)
                finally:
                    for m in mounts_under(root):
                        subprocess.run(["umount", "-l", m], capture_output=True)
                    shutil.rmtree(root, ignore_errors=True)
                print("  %-28s %-5s %5.1fs" % (name, "ok" if results[name] is None else "FAIL",
                                               time.monotonic() - t0), flush=True)
        finally:
            lane.close()

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(lanes)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results, notes


# ---- files -------------------------------------------------------------------

def mounts_under(root):
    with open("/proc/self/mounts") as f:
        points = [l.split()[1] for l in f]
    return sorted((p for p in points if p == root or p.startswith(root + "/")), reverse=True)


def mount_tmpfs(path, options):
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], check=True)


def fill(folder):
    """Writes a filler file until the file system is full; returns its path."""
    p = os.path.join(folder, "filler")
    with open(p, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass
    return p


def fill_inodes(folder):
    n = 0
    while True:
        try:
            open(os.path.join(folder, "i%d" % n), "x").close()
        except OSError:
            return n
        n += 1


def free_bytes(folder):
    s = os.statvfs(folder)
    return s.f_bavail * s.f_frsize


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def lock_path(d):
    return os.path.join(d, "device.lock")


def check_lock_left(d, pid):
    """A lock file that a killed holder left is its own (its pid or, killed
    before it wrote that, nothing) and still fresh; it is then aged past the
    stale age, as if the time had passed, so the next holder must take it
    over at once."""
    p = lock_path(d)
    if not os.path.exists(p):
        return False
    text = read_bytes(p).decode()
    check(text in ("", "%d\n" % pid), "lock file holds %r, the killed shell was %d" % (text, pid))
    age = time.time() - os.stat(p).st_mtime
    check(age < 20, "a killed holder's lock is already %.1f s old" % age)
    old = time.time() - STALE_S
    os.utime(p, (old, old))
    return True


STAMP_RE = re.compile(r"-?[0-9]+\n")


def stamp_text(d):
    try:
        return read_bytes(os.path.join(d, "signed-out-at")).decode("utf-8", "replace")
    except FileNotFoundError:
        return None


def check_stamp(d):
    """Absent, or one whole number and a line feed; its value (or None)."""
    t = stamp_text(d)
    if t is None:
        return None
    check(STAMP_RE.fullmatch(t) is not None, "signed-out-at holds %r" % t)
    return int(t)


# ---- pages ---------------------------------------------------------------------

def page(script):
    """A page that defines zcall() and zpost() and runs `script` (an async
    body). A body that throws posts what it threw, so that a stall tells a
    failed post from a call that never came back."""
    return signinkit.page_html("try {\n" + script + "\n} catch (e) {\n"
                             "  const t = String(e && e.stack ? e + ' ' + e.stack : e);\n"
                             "  for (let i = 0; i < 20; i++) {\n"
                             "    try { await zpost({page_error: t}); break; }\n"
                             "    catch (x) { await new Promise((ok) => setTimeout(ok, 250)); }\n"
                             "  }\n}", report=False)


def wait_post(lane, pred, timeout=60, sh=None):
    try:
        return lane.platform.wait_result(pred, timeout=timeout)
    except TimeoutError as e:
        raise Failed(str(e) + (stall_report(lane, sh) if sh else ""))


def stall_report(lane, sh):
    """What the shell, its web processes and the platform were doing when a
    page stopped posting: enough to tell a lost reply from a dead page."""
    last = [r.method + " " + r.path for r in lane.platform.requests()[-6:]]
    r = subprocess.run(["ps", "-o", "pid,stat,etime,time,rss,args", "-s", str(sh.pid)],
                       capture_output=True, text=True)
    out = "; shell %s, last requests %r, connection errors %r\nits processes:\n%s" % (
        "alive" if sh.alive() else "ended with %r" % sh.status(), last, lane.platform.errors()[-6:], r.stdout)
    # The threads of every process the shell started: the shell itself, its
    # web and network processes.
    for line in r.stdout.splitlines()[1:]:
        pid = line.split()[0]
        try:
            # The top frames of every thread, whole: where each one waits.
            bt = subprocess.run(["gdb", "-p", pid, "-batch", "-nx", "-ex", "thread apply all bt 7"],
                                capture_output=True, text=True, timeout=90).stdout
            out += "threads of %s:\n%s\n" % (pid, "\n".join(
                l[:200] for l in bt.splitlines() if l.startswith(("Thread", "#"))))
        except (OSError, subprocess.TimeoutExpired) as x:
            out += "no backtrace of %s: %r\n" % (pid, x)
    return out + "stderr:\n" + sh.stderr()[-3000:]
