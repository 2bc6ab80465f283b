"""Small pieces shared by the page-script tests."""


import harness  # noqa: F401

# Page errors (uncaught exceptions, unhandled rejections) collected in
# window.__errs, so a test can show that the page script threw nothing.
ERRORS_JS = """
<script>
window.__errs = [];
window.addEventListener('error', function (e) { __errs.push('error: ' + e.message); });
window.addEventListener('unhandledrejection', function (e) { __errs.push('rejection: ' + String(e.reason)); });
window.__sleep = function (ms) { return new Promise(function (ok) { setTimeout(ok, ms); }); };
</script>
"""


def stub_argvs(shell, program):
    return [c for c in shell.stub_calls() if c and c[0] == program]


class PageTest(harness.ShellTest):
    """Shells with shared sign-in off: these tests are about the page, and the
    start hand-off would only add requests and log lines."""

    def start_shell(self, args=(), env=None, **kw):
        e = {"ZELTO_SHARED_SIGNIN": "0"}
        e.update(env or {})
        return super().start_shell(args=args, env=e, **kw)
