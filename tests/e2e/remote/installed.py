"""The remote-desktop shell as installed, for the tests of this folder."""

import os
import shutil
import signal

import harness

IDENTIFIER = "io.zelto.desktop.remote-desktop"
PANEL_PATH = "/app/remote-desktop"


def install(root):
    """bin/zelto-shell with the stub engine in bin/engine/ (the engine is
    looked up beside the running executable); (shell, engine)."""
    bindir = os.path.join(root, "app", "bin")
    os.makedirs(os.path.join(bindir, "engine"))
    shell = os.path.join(bindir, "zelto-shell")
    try:
        os.link(harness.shell_binary(), shell)
    except OSError:  # another file system
        shutil.copy2(harness.shell_binary(), shell)
    engine = os.path.join(bindir, "engine", "zeltoremotedesktop")
    shutil.copy2(os.path.join(harness.STUBS, "engine", "zeltoremotedesktop"), engine)
    return shell, engine


def end_engine(pid_path):
    """Ends the stub engine whose pid it wrote to `pid_path`, if it still
    runs: the shell runs it in a process group of its own, which the end of
    the shell's group leaves behind."""
    try:
        with open(pid_path) as f:
            pid = int(f.read())
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if b"zeltoremotedesktop" not in f.read():
                return
        os.kill(pid, signal.SIGKILL)
    except (FileNotFoundError, ProcessLookupError, ValueError):
        pass
