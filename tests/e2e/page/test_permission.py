"""The main window's permission policy seen from real pages: location and
microphone requests from the start address's host are granted, from another
subdomain refused; notifications are refused everywhere. A granted location
request then fails with "position unavailable" (there is no location
service), a refused one with "permission denied"; a private sound server
gives the web view a silent microphone, so a granted request yields a stream
and a refused one NotAllowedError. There is no camera: a video request fails
before any permission is asked, so it shows nothing here."""

import json
import os
import shutil
import subprocess

from pagekit import ERRORS_JS, PageTest, harness

PAGE = ERRORS_JS + """
<script>
function geo() {
  return new Promise(function (ok) {
    navigator.geolocation.getCurrentPosition(function () { ok({position: true}); },
        function (e) { ok({code: e.code}); }, {timeout: 20000});
  });
}
function media(c) {
  if (!navigator.mediaDevices) return Promise.resolve({name: 'no mediaDevices'});
  return navigator.mediaDevices.getUserMedia(c).then(function (s) {
    s.getTracks().forEach(function (t) { t.stop(); });
    return {stream: true};
  }, function (e) { return {name: e.name}; });
}
(async function () {
  var r = {host: location.host};
  r.geo = await geo();
  r.audio = await media({audio: true});
  r.notify = window.Notification ? await Notification.requestPermission() : 'none';
  r.errs = __errs;
  await zpost(r);
  NEXT
})();
</script>
"""


def page(next_js=""):
    return PAGE.replace("NEXT", next_js)


def start_sound_server(root):
    """A private PulseAudio server with one silent microphone, so that the
    web view has a capture device to ask for; (process, server address)."""
    exe = shutil.which("pulseaudio")
    if not exe:
        raise RuntimeError("pulseaudio is not installed (scripts/deps)")
    run = os.path.join(root, "pulse")
    os.makedirs(run, mode=0o700)
    sock = os.path.join(run, "native")
    env = dict(os.environ, XDG_RUNTIME_DIR=run, HOME=run, PULSE_RUNTIME_PATH=run)
    proc = subprocess.Popen([exe, "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                             "--use-pid-file=no", "--log-target=stderr",
                             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + sock,
                             "-L", "module-null-source source_name=zelto_mic"],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(root, "pulse.log"), "wb"))
    server = "unix:" + sock

    def ready():
        r = subprocess.run(["pactl", "--server", server, "list", "short", "sources"],
                           capture_output=True, text=True)
        return "zelto_mic" in r.stdout
    harness.wait_until(ready, timeout=20, what="the sound server")
    return proc, server


class PermissionPolicy(PageTest):
    def setUp(self):
        super().setUp()
        self.pulse, self.pulse_server = start_sound_server(self.root)

    def tearDown(self):
        self.pulse.kill()
        self.pulse.wait()
        super().tearDown()

    def start_shell(self, args=(), env=None, **kw):
        e = {"PULSE_SERVER": self.pulse_server}
        e.update(env or {})
        return super().start_shell(args=args, env=e, **kw)

    def outcomes(self, hosts):
        return {h: self.platform.wait_result(lambda r, h=h: r.get("host") == h, timeout=90) for h in hosts}

    def test_start_host_granted_other_subdomain_refused(self):
        # The panel host, the same host on another port (the port is not
        # compared), then another subdomain.
        self.platform.page(harness.APP, harness.PANEL_PATH,
                           page("location.href = 'https://app.zelto.io:8443/perm';"))
        self.platform.page(harness.APP, "/perm", page("location.href = 'https://play.zelto.io/perm';"))
        self.platform.page("play.zelto.io", "/perm", page())
        self.start_shell()
        granted = {"geo": {"code": 2}, "audio": {"stream": True}, "notify": "denied", "errs": []}
        refused = {"geo": {"code": 1}, "audio": {"name": "NotAllowedError"}, "notify": "denied", "errs": []}
        for host, want in (("app.zelto.io", granted), ("app.zelto.io:8443", granted), ("play.zelto.io", refused)):
            got = self.platform.wait_result(lambda r, h=host: r.get("host") == h, timeout=90)
            with self.subTest(host=host):
                self.assertEqual({k: got[k] for k in want}, want)

    def test_start_address_with_a_port_grants_by_host(self):
        # The policy's host is the start address's host alone: its page with
        # the port and the same host without it are granted, another
        # subdomain refused.
        self.platform.page(harness.APP, "/perm", page(
            "location.href = location.port ? 'https://app.zelto.io/perm' : 'https://play.zelto.io/perm';"))
        self.platform.page("play.zelto.io", "/perm", page())
        self.start_shell(args=["https://app.zelto.io:8443/perm"])
        for host, want in (("app.zelto.io:8443", ({"code": 2}, {"stream": True})),
                           ("app.zelto.io", ({"code": 2}, {"stream": True})),
                           ("play.zelto.io", ({"code": 1}, {"name": "NotAllowedError"}))):
            got = self.platform.wait_result(lambda r, h=host: r.get("host") == h, timeout=90)
            with self.subTest(host=host):
                self.assertEqual((got["geo"], got["audio"]), want)

if __name__ == "__main__":
    harness.main()
