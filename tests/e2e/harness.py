"""Shared pieces of the end-to-end tests: the test platform, a shell process
with a fresh HOME and temp folder, and window queries through xdotool/xprop.

Tests run inside scripts/test-session (DISPLAY and a private session bus are
set). The shell binary comes from $ZELTO_SHELL, and $PYTHONPATH names
tests/platform, tests/e2e and the folders whose kits other folders import
(both set by the test's registration, tests/e2e/CMakeLists.txt).

    class T(harness.ShellTest):
        def test_x(self):
            self.platform.page("app.zelto.io", "/app/sorvel", "<script>zpost({a:1})</script>")
            sh = self.start_shell()
            self.assertEqual(self.platform.wait_result()["a"], 1)
"""

import json
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from zelto_platform import Platform, RESULT_JS

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

STUBS = os.path.join(ROOT, "tests", "stubs")
PANEL_PATH = "/app/sorvel"
APP = "app.zelto.io"
PANEL_URL = "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10"


def shell_binary():
    path = os.environ.get("ZELTO_SHELL")
    if not path or not os.path.exists(path):
        raise RuntimeError("ZELTO_SHELL does not name the built shell: %r" % path)
    return path


def require_session():
    """E2E tests fail (never skip) outside a desktop session."""
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise RuntimeError("no DISPLAY / session bus: run under scripts/test-session")


class Shell:
    """One shell process in its own process group, with its own HOME.

    `stdin` is the shell's standard input (default /dev/null). With
    `terminal`, the shell runs under `script` on a pseudo-terminal of its own
    (its input, output and error are the terminal; what it writes lands in
    stdout.log); `script` reads `stdin` and types it into the terminal."""

    def __init__(self, root, platform, args=(), env=None, binary=None, stubs=True, home=None,
                 stdin=subprocess.DEVNULL, terminal=False):
        self.root = root
        self.home = home or os.path.join(root, "home")
        self.tmp = os.path.join(root, "tmp")
        for d in (self.home, self.tmp):
            os.makedirs(d, exist_ok=True)
        e = {k: v for k, v in os.environ.items()
             if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "ZELTO_SHARED_SIGNIN")}
        e.update({
            "HOME": self.home,
            "TMPDIR": self.tmp,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "ZELTO_STUB_LOG": os.path.join(root, "stub.log"),
        })
        if stubs:
            e["PATH"] = STUBS + os.pathsep + e.get("PATH", "/usr/bin:/bin")
        if platform is not None:
            e["ZELTO_TEST_PROXY"] = platform.proxy
            e["ZELTO_TEST_CA"] = platform.ca_file
        if env:
            for k, v in env.items():
                if v is None:
                    e.pop(k, None)
                else:
                    e[k] = v
        self.env = e
        self.stdout_path = os.path.join(root, "stdout.log")
        self.stderr_path = os.path.join(root, "stderr.log")
        argv = [binary or shell_binary(), *args]
        if terminal:
            # script puts the shell in a session of its own: its pid (the
            # group to end) comes from the command line script runs.
            pid_path = os.path.join(root, "shell.pid")
            argv = ["script", "-qec", "echo $$ > %s; exec %s" % (
                shlex.quote(pid_path), " ".join(shlex.quote(a) for a in argv)), "/dev/null"]
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(argv, env=e, stdin=stdin, stdout=out, stderr=err,
                                         start_new_session=True)
        self.pid = self.proc.pid
        if terminal:
            def pid():
                try:
                    with open(pid_path) as f:
                        text = f.read()
                except FileNotFoundError:
                    return None
                return int(text) if text.endswith("\n") else None
            try:
                self.pid = wait_until(pid, timeout=30, what="the shell under script to start")
            except BaseException:
                self.kill()
                raise

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stub_calls(self):
        """Every argv that a stub program logged, in order."""
        try:
            with open(self.env["ZELTO_STUB_LOG"]) as f:
                return [json.loads(l) for l in f if l.strip()]
        except FileNotFoundError:
            return []

    # The shell is reaped only in kill(), after its group: until then an
    # ended shell stays a zombie, which keeps its pid and so its group id
    # from being given to another process. A group kill after the reap could
    # hit whatever process group got that number next (pids wrap within a
    # minute on a busy machine), another test's shell, say.
    def status(self):
        """The exit status as Popen gives it (-N for signal N), or None while
        it runs; it does not reap the shell."""
        if self.proc.returncode is not None:
            return self.proc.returncode
        try:
            info = os.waitid(os.P_PID, self.proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return self.proc.poll()
        if info is None:
            return None
        return info.si_status if info.si_code == os.CLD_EXITED else -info.si_status

    def wait(self, timeout=30):
        end = time.monotonic() + timeout
        while True:
            code = self.status()
            if code is not None:
                return code
            if time.monotonic() > end:
                raise subprocess.TimeoutExpired(self.proc.args, timeout)
            time.sleep(0.01)

    def alive(self):
        return self.status() is None

    def kill(self):
        """Ends the shell and everything it started in its process group."""
        if self.proc.returncode is None:
            for group in {self.pid, self.proc.pid}:
                try:
                    os.killpg(group, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass

    # ---- windows -----------------------------------------------------------

    def windows(self, timeout=20, count=1):
        """X window ids of this shell's visible top-level windows."""
        end = time.monotonic() + timeout
        while True:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                               capture_output=True, text=True)
            ids = [int(x) for x in r.stdout.split()]
            if len(ids) >= count:
                return ids
            if time.monotonic() > end:
                raise TimeoutError("shell showed no window; stderr:\n" + self.stderr())
            time.sleep(0.05)


def window_geometry(wid):
    """(x, y, width, height) of an X window as the window manager placed it."""
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(wid)],
                       capture_output=True, text=True, check=True)
    v = dict(l.split("=", 1) for l in r.stdout.split())
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


def window_title(wid):
    r = subprocess.run(["xdotool", "getwindowname", str(wid)], capture_output=True, check=True)
    return r.stdout.decode("utf-8").rstrip("\n")


def window_states(wid):
    """The _NET_WM_STATE atoms of a window, e.g. {"_NET_WM_STATE_MAXIMIZED_VERT"}."""
    r = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_STATE"], capture_output=True, text=True)
    if "=" not in r.stdout:
        return set()
    return {s.strip() for s in r.stdout.split("=", 1)[1].split(",") if s.strip()}


def web_processes(pid):
    """Pids of the web processes whose parent is `pid` (the shell)."""
    out = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % p) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            if ppid != pid:
                continue
            with open("/proc/%s/cmdline" % p, "rb") as f:
                if b"WebKitWebProcess" in f.read():
                    out.append(int(p))
        except (OSError, ValueError, IndexError):
            continue
    return out


def wait_until(pred, timeout=10, what="condition"):
    end = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > end:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(0.05)


class ShellTest(unittest.TestCase):
    """A fresh test platform and temp root per test; shells are killed after."""

    def setUp(self):
        require_session()
        self.root = tempfile.mkdtemp(prefix="zelto-e2e-")
        self.platform = Platform(self.root)
        self.shells = []

    def tearDown(self):
        for s in self.shells:
            s.kill()
        self.platform.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def start_shell(self, args=(), env=None, name=None, **kw):
        d = os.path.join(self.root, name or "shell%d" % len(self.shells))
        s = Shell(d, self.platform, args=args, env=env, **kw)
        self.shells.append(s)
        return s


def main():
    unittest.main(verbosity=2)
