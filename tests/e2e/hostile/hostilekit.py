"""Pieces shared by the tests of what web content may do outside the invoke
bridge: the shell's UI and web processes under /proc, its log lines, and
pages that keep reporting where they are."""

import os
import signal
import time

import harness  # noqa: F401  (re-exported)

EVIL = "evil.test"

# Posts {kind: 'tick', n, href} five times a second: a page that is still
# there (and where) after something was refused.
TICK_JS = """
window.ztick = function (extra) {
  var n = 0;
  setInterval(function () { zpost(Object.assign({kind: 'tick', n: n++, href: location.href}, extra || {})); }, 200);
};
"""


def kill_web_processes(shell):
    pids = harness.wait_until(lambda: harness.web_processes(shell.pid), timeout=20,
                              what="a web process under the shell")
    for p in pids:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return pids


def memory_kib(pid):
    """(VmRSS, VmHWM) of a process in KiB."""
    v = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, rest = line.partition(":")
            if k in ("VmRSS", "VmHWM"):
                v[k] = int(rest.split()[0])
    return v["VmRSS"], v["VmHWM"]


def log_lines(shell, text):
    return [l for l in shell.stderr().splitlines() if text in l]


def wait_log(shell, text, count=1, timeout=30):
    return harness.wait_until(lambda: len(log_lines(shell, text)) >= count and log_lines(shell, text),
                              timeout=timeout, what="%d log line(s) %r; stderr:\n%s" % (count, text, shell.stderr()))


def tick_after(platform, since, pred=lambda r: True, timeout=15):
    """A tick posted after `since` results had been posted."""
    def later():
        rs = platform.results()[since:]
        return next((r for r in rs if r.get("kind") == "tick" and pred(r)), None)
    return harness.wait_until(later, timeout=timeout, what="a tick from the page")


def monotonic():
    return time.monotonic()
