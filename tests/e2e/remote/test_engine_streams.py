"""The engine gets nothing of the shell's: with text waiting on the shell's
input (a pipe that stays open, or the terminal the shell runs on under
`script`), an engine that reads its input sees its end at once; the engine's
error line, and a flood of them, stay out of the shell's output, and the call
still answers."""

import os

from installed import PANEL_PATH, install  # puts tests/e2e and its windows/ on the path
import driver
import harness

TYPED = b"typed by the user\n"


class EngineStreams(harness.ShellTest):
    # A test each: a fresh platform, so no page of the first shell is left
    # polling for the second one's steps.
    def test_shell_input_a_pipe(self):
        self.check(terminal=False)

    def test_shell_input_a_terminal(self):
        self.check(terminal=True)

    def check(self, terminal):
        d = driver.Driver(self.platform)
        shell, _ = install(self.root)
        mode = os.path.join(self.root, "engine-mode")
        with open(mode, "w") as f:
            f.write("stdin")
        # Held open until the test ends: a reader of it (or of the terminal
        # script types it into) would wait for the engine's time limit, not
        # see an end.
        r, w = os.pipe()
        self.addCleanup(os.close, w)
        os.write(w, TYPED)
        try:
            sh = self.start_shell(binary=shell, stdin=r, terminal=terminal,
                                  env={"ZELTO_STUB_ENGINE_MODE_FILE": mode})
        finally:
            os.close(r)
        self.assertEqual(d.run("main", "return location.pathname"), PANEL_PATH)
        # The shell's own streams are what the test says they are (so an
        # inherited one would show below).
        fd = lambda n: os.readlink("/proc/%d/fd/%d" % (sh.pid, n))
        if terminal:
            self.assertTrue(fd(0).startswith("/dev/pts/"), fd(0))
            self.assertEqual(fd(2), fd(0))
        else:
            self.assertTrue(fd(0).startswith("pipe:"), fd(0))
            self.assertEqual(fd(2), os.path.realpath(sh.stderr_path))

        self.assertEqual(d.call("main", "zelto_rd_info"),
                         {"ok": True, "value": {"id": None, "installed": True, "service": False, "stdin": ""}})
        with open(mode, "w") as f:
            f.write("errflood")  # 8 MiB on standard error, then its answer
        self.assertEqual(d.call("main", "zelto_rd_info"),
                         {"ok": True, "value": {"id": None, "installed": True, "service": False}})
        sh.kill()

        output = sh.stdout() + sh.stderr()
        if terminal:
            # What script typed came back as the terminal's echo: the
            # terminal's output is in the file read here.
            self.assertIn(TYPED.decode().strip(), output)
        for leaked in ("stub engine error line", "eeee"):
            self.assertFalse(leaked in output, "the engine's %r is in the shell's output (%d bytes)"
                             % (leaked, len(output)))


if __name__ == "__main__":
    harness.main()
