"""The web engine saves nothing: attachments and <a download> from the app
page, its frames and a foreign page are refused. The user's files in ~ and
~/Downloads stay byte for byte, nothing appears under HOME, no opener starts,
and the page stays where it was."""

import os

from hostilekit import EVIL, TICK_JS, harness, log_lines, tick_after, wait_log

APP = harness.APP
REFUSED = "refused a download in window main"

# The user's files, under the names the downloads carry, in both places an
# engine would save to.
PLANTED = {
    "thesis.odt": b"my thesis\n" * 300,
    "photo.jpg": bytes(range(256)) * 40,
    "Downloads/tax-2025.pdf": b"%PDF-1.4 tax\n" * 200,
    "Downloads/thesis.odt": b"thesis, downloaded copy\n" * 50,
    "Downloads/photo.jpg": bytes(reversed(range(256))) * 20,
}


def attachment(name, body=b"REPLACED " * 1000):
    return dict(body=body, headers={"Content-Type": "application/octet-stream",
                                    "Content-Disposition": 'attachment; filename="%s"' % name})


def body(js):
    return "<script>" + TICK_JS + "</script><body><script>" + js + "</script></body>"


def frame(src):
    return ("ztick(); var f = document.createElement('iframe'); f.src = %r; document.body.appendChild(f);" % src)


def a_download(name):
    return ("var a = document.createElement('a'); a.download = %r;"
            " a.href = 'data:application/octet-stream;base64,' + btoa('REPLACED'.repeat(100));"
            " document.body.appendChild(a); a.click(); ztick();" % name)


# (case, app page script, page that must still be shown afterwards)
CASES = [
    ("top level", "ztick(); location.href = '/dl/thesis.odt';", "app"),
    ("same-origin iframe", frame("/dl/tax-2025.pdf"), "app"),
    ("foreign iframe", frame("https://evil.test/dl/photo.jpg"), "app"),
    ("foreign top page", "location.href = 'https://evil.test/top';", "evil"),
    ("a download, data address", a_download("photo.jpg"), "app"),
    ("type it cannot show", "ztick(); location.href = '/dl/blob';", "app"),
]


def snapshot(top):
    """Every path under `top` with its kind, mode and bytes."""
    out = {}
    for d, dirs, files in os.walk(top):
        for n in dirs + files:
            p = os.path.join(d, n)
            st = os.lstat(p)
            data = None
            if os.path.islink(p):
                data = os.readlink(p)
            elif os.path.isfile(p):
                with open(p, "rb") as f:
                    data = f.read()
            out[os.path.relpath(p, top)] = (st.st_mode, data)
    return out


class EngineDownloads(harness.ShellTest):
    def test_downloads_are_refused_and_touch_nothing(self):
        p = self.platform
        p.route(APP, "/dl/thesis.odt", **attachment("thesis.odt"))
        p.route(APP, "/dl/tax-2025.pdf", **attachment("tax-2025.pdf"))
        p.route(APP, "/dl/blob", body=b"\0\1\2" * 5000, content_type="application/octet-stream")
        p.route(EVIL, "/dl/photo.jpg", **attachment("photo.jpg", body=b"\xff" * (4 << 20)))
        p.route(EVIL, "/dl/thesis.odt", **attachment("thesis.odt"))
        p.page(EVIL, "/top", body("ztick(); location.href = '/dl/thesis.odt';"))
        for i, (case, js, stays) in enumerate(CASES):
            with self.subTest(case=case):
                path = "/app/dl%d" % i
                p.page(APP, path, body(js))
                root = os.path.join(self.root, "case%d" % i)
                home = os.path.join(root, "home")
                for rel, data in PLANTED.items():
                    os.makedirs(os.path.dirname(os.path.join(home, rel)), exist_ok=True)
                    with open(os.path.join(home, rel), "wb") as f:
                        f.write(data)
                before = snapshot(home)
                xdg = os.path.join(root, "xdg")
                sh = self.start_shell(args=["https://app.zelto.io" + path], name="case%d/shell" % i, home=home,
                                      env={"XDG_DATA_HOME": xdg + "/data", "XDG_CONFIG_HOME": xdg + "/config",
                                           "XDG_CACHE_HOME": xdg + "/cache"})
                wait_log(sh, REFUSED)
                since = len(p.results())
                want = "https://app.zelto.io" + path if stays == "app" else "https://evil.test/top"
                # Still there, on the same page, after the refusal.
                tick = tick_after(p, since, lambda r: r["href"] in (want, "https://app.zelto.io" + path))
                self.assertEqual(tick["href"], want)
                sh.kill()
                self.assertEqual(len(log_lines(sh, REFUSED)), 1, sh.stderr())
                after = snapshot(home)
                self.assertEqual(sorted(after), sorted(before))
                self.assertEqual(after, before)
                self.assertEqual(sh.stub_calls(), [])


if __name__ == "__main__":
    harness.main()
