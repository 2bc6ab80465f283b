"""The test platform: our stand-in for the Zelto web platform, on loopback.

One local HTTP proxy (the shell's test build reaches every host through it,
``ZELTO_TEST_PROXY``) that terminates TLS itself for CONNECT requests, with
certificates issued by a CA made at start-up (``ZELTO_TEST_CA`` names the PEM
file: the CA certificate followed by the leaf). Plain-http requests through the
proxy are answered too. Every host name reaches the same router:

    app.zelto.io, play.zelto.io, zelto.io, *.zelto.io (dl., cdn., sub., a.b. named
    too), other.test, evil.test

Per-host TLS modes make certificate failures on purpose: "selfsigned" (a
certificate not issued by the CA) and "wrongname" (the CA's leaf for another
name).

A host's TLS mode applies to new connections; a connection made under the
previous mode ends, as with a server restarted with a new certificate: it
answers the request under way and closes, or closes unanswered when the next
request comes.

Routes are matched by (host, path without query) exactly, then by the longest
registered prefix (``prefix=True``); host "*" matches any host. A route gives
a status, headers, a body (or a file), and may delay, drop the connection
without an answer, cut it after the first ``cut`` bytes of the body (the head
announces the whole length), or drip its body slowly; or a ``handler(request)`` returns
(status, headers, body). Every request is recorded (method, host, path,
headers, body, and ``conn``: the number of the client connection it came
over, the same for requests sent over one kept-alive connection). Pages post results with ``POST /__result`` on their own host
(a JSON body); ``wait_result`` waits for them.

In-process use (Python tests)::

    p = Platform(tmpdir)
    p.page("app.zelto.io", "/app/sorvel", "<script>...</script>")
    p.wait_result(lambda r: r.get("kind") == "done", timeout=20)
    p.close()

As a process (C++ tests)::

    python3 zelto_platform.py --dir DIR --info-file FILE

writes {"proxy": "127.0.0.1:P", "ca": "DIR/ca-bundle.pem", "control": "127.0.0.1:C"}
to FILE once it serves, and exits when its standard input closes or on SIGTERM.
The control port speaks plain HTTP on loopback:

    POST /route     JSON {"host","path","method"?,"status"?,"headers"?{},"body"?text,
                          "body_b64"?, "delay"?sec, "drop"?bool, "drip"?sec_per_byte,
                          "prefix"?bool, "repeat"?n (answer n times, then fall back), "cut"?n}
    POST /tls       JSON {"host","mode": "normal"|"selfsigned"|"wrongname", "connections"?n}
    GET  /requests  JSON list of {"method","host","path","headers":[[k,v]...],"body","body_b64","conn"}
    POST /reset     drop routes and records
"""

import base64
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

# The web view allows the test CA's leaf for each name it carries, literally:
# a wildcard name covers main frames only (they are checked by hand on a TLS
# error), so subdomains that tests load as subresources are named too.
HOSTS = ["app.zelto.io", "play.zelto.io", "zelto.io", "*.zelto.io", "dl.zelto.io", "cdn.zelto.io",
         "sub.zelto.io", "a.b.zelto.io", "other.test", "evil.test"]

RESULT_JS = """
window.zpost = function (obj) {
  return fetch('/__result', {method: 'POST', body: JSON.stringify(obj),
                             headers: {'Content-Type': 'application/json'}});
};
"""


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_pki(d):
    """CA, a leaf for HOSTS, a leaf for "other.test" only, a self-signed cert."""
    os.makedirs(d, exist_ok=True)
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Zelto Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)

    def leaf(name, sans):
        with open(os.path.join(d, name + ".ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                    ",".join("DNS:" + h for h in sans) + "\n")
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + sans[0], cwd=d)
        _openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", name + ".pem", "-days", "2",
                 "-extfile", name + ".ext", cwd=d)

    leaf("leaf", HOSTS)
    leaf("other", ["other.test"])
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days", "2",
             "-subj", "/CN=selfsigned", "-addext", "subjectAltName=" +
             ",".join("DNS:" + h for h in HOSTS), cwd=d)
    with open(os.path.join(d, "ca-bundle.pem"), "w") as out:
        for n in ("ca.pem", "leaf.pem"):
            with open(os.path.join(d, n)) as f:
                out.write(f.read())
    return os.path.join(d, "ca-bundle.pem")


class Request:
    def __init__(self, method, host, path, headers, body, conn=0):
        self.method, self.host, self.path, self.headers, self.body = method, host, path, headers, body
        self.conn = conn

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def as_dict(self):
        return {"method": self.method, "host": self.host, "path": self.path,
                "headers": [list(h) for h in self.headers],
                "body": self.body.decode("utf-8", "replace"),
                "body_b64": base64.b64encode(self.body).decode(), "conn": self.conn}


class Route:
    def __init__(self, status=200, headers=None, body=b"", file=None, delay=0.0, drop=False,
                 drip=0.0, handler=None, content_type=None, repeat=None, cut=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.status, self.body, self.file = status, body, file
        self.headers = dict(headers or {})
        if content_type:
            self.headers.setdefault("Content-Type", content_type)
        self.delay, self.drop, self.drip, self.handler = delay, drop, drip, handler
        self.repeat = repeat
        self.cut = cut


class _Router:
    def __init__(self):
        self.lock = threading.Condition()
        self.exact = {}
        self.prefixes = []
        self.records = []
        self.results = []
        self.tls = {}
        self.errors = []

    def note_error(self, host, where, e):
        """A connection that ended in an error: tests that stall read these."""
        with self.lock:
            self.errors.append("%.3f %s %s: %r" % (time.monotonic(), host, where, e))

    def add(self, host, path, route, method=None, prefix=False):
        with self.lock:
            if prefix:
                self.prefixes.append((host, path, method, route))
                self.prefixes.sort(key=lambda t: -len(t[1]))
            else:
                self.exact.setdefault((host, path, method), []).insert(0, route)

    def find(self, host, path, method):
        with self.lock:
            for key in ((host, path, method), (host, path, None), ("*", path, method), ("*", path, None)):
                lst = self.exact.get(key)
                while lst:
                    r = lst[0]
                    if r.repeat is not None:
                        r.repeat -= 1
                        if r.repeat <= 0:
                            lst.pop(0)
                    return r
            for h, p, m, r in self.prefixes:
                if h in (host, "*") and (m is None or m == method) and path.startswith(p):
                    return r
        return None


def _hang_up(handler):
    """Closes the client's connection at once, mid-answer or before one."""
    handler.close_connection = True
    try:
        handler.connection.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    return False


def _answer(handler, req, router):
    """Sends the answer for `req` on a BaseHTTPRequestHandler. False: closed."""
    path_only = req.path.split("?", 1)[0]
    with router.lock:
        router.records.append(req)
        router.lock.notify_all()
    if path_only == "/__result" and req.method == "POST":
        try:
            val = json.loads(req.body.decode("utf-8"))
        except ValueError:
            val = {"unparsable": req.body.decode("utf-8", "replace")}
        with router.lock:
            router.results.append(val)
            router.lock.notify_all()
        handler.send_response(204)
        handler.send_header("Content-Length", "0")
        handler.end_headers()
        return True
    route = router.find(req.host, path_only, req.method)
    if route is None:
        body = b"not found"
        handler.send_response(404)
        handler.send_header("Content-Type", "text/plain")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
        return True
    if route.delay:
        time.sleep(route.delay)
    if route.drop:
        return _hang_up(handler)
    status, headers, body = route.status, dict(route.headers), route.body
    if route.handler:
        status, headers, body = route.handler(req)
        if isinstance(body, str):
            body = body.encode("utf-8")
        headers = dict(headers or {})
    size = os.path.getsize(route.file) if route.file else len(body)
    handler.send_response(status)
    headers.setdefault("Content-Type", "text/html; charset=utf-8")
    for k, v in headers.items():
        if isinstance(v, list):
            for one in v:
                handler.send_header(k, one)
        else:
            handler.send_header(k, v)
    handler.send_header("Content-Length", str(size))
    # Nothing is cached unless the route says how.
    if not any(k.lower() == "cache-control" for k in headers):
        handler.send_header("Cache-Control", "no-store")
    handler.end_headers()
    if req.method == "HEAD":
        return True
    if route.cut is not None:
        handler.wfile.write(body[:route.cut])
        handler.wfile.flush()
        return _hang_up(handler)
    if route.file:
        with open(route.file, "rb") as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                handler.wfile.write(chunk)
    elif route.drip:
        for i in range(len(body)):
            handler.wfile.write(body[i:i + 1])
            handler.wfile.flush()
            time.sleep(route.drip)
    else:
        handler.wfile.write(body)
    return True


def _read_body(h):
    n = h.headers.get("Content-Length")
    if n:
        return h.rfile.read(int(n))
    if (h.headers.get("Transfer-Encoding") or "").lower() == "chunked":
        out = b""
        while True:
            line = h.rfile.readline().strip()
            size = int(line.split(b";")[0], 16)
            if size == 0:
                h.rfile.readline()
                return out
            out += h.rfile.read(size)
            h.rfile.readline()
    return b""


class _SiteHandler(http.server.BaseHTTPRequestHandler):
    """Requests inside a TLS tunnel."""
    protocol_version = "HTTP/1.1"
    router = None
    platform = None
    tunnel_host = None
    tunnel_ctx = None
    tunnel_conn = 0

    def log_message(self, *a):
        pass

    def _stale(self):
        return self.platform._context_for(self.tunnel_host) is not self.tunnel_ctx

    def _any(self):
        if self._stale():
            self.close_connection = True
            return
        req = Request(self.command, self.tunnel_host, self.path, list(self.headers.items()), _read_body(self),
                      conn=self.tunnel_conn)
        _answer(self, req, self.router)
        if self._stale():
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = _any


class _ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    platform = None

    def log_message(self, *a):
        pass

    def setup(self):
        super().setup()
        self.conn = self.platform._next_conn()

    def do_CONNECT(self):
        host = self.path.rsplit(":", 1)[0].lower()
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        ctx = self.platform._context_for(host, connecting=True)
        try:
            tls = ctx.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.platform.router.note_error(host, "handshake", e)
            self.close_connection = True
            return
        handler_cls = type("H", (_SiteHandler,), {"router": self.platform.router, "platform": self.platform,
                                                  "tunnel_host": host, "tunnel_ctx": ctx, "tunnel_conn": self.conn})
        try:
            handler_cls(tls, self.client_address, self.server)
        except (ssl.SSLError, OSError, ValueError) as e:
            self.platform.router.note_error(host, "tunnel", e)
        finally:
            try:
                tls.close()
            except OSError:
                pass
        self.close_connection = True

    def _plain(self):
        # Absolute-form request: "GET http://host/path HTTP/1.1".
        target = self.path
        if target.startswith("http://"):
            rest = target[len("http://"):]
            host, _, path = rest.partition("/")
            self.path = "/" + path
            host = host.split(":")[0]
        else:
            host = (self.headers.get("Host") or "").split(":")[0]
        req = Request(self.command, host.lower(), self.path, list(self.headers.items()), _read_body(self),
                      conn=self.conn)
        _answer(self, req, self.platform.router)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = _plain


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        # Answers go out as they are written, as from any real web server: the
        # handlers write a head and then a body, and with Nagle's algorithm the
        # body would wait for the client's delayed acknowledgement (~40 ms).
        sock, addr = super().get_request()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock, addr


class Platform:
    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "pki")
        self.ca_file = make_pki(self.dir)
        self.router = _Router()
        self._conns = 0
        self._contexts = {}
        for name, cert in (("normal", "leaf"), ("wrongname", "other"), ("selfsigned", "self")):
            c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            c.load_cert_chain(os.path.join(self.dir, cert + ".pem"), os.path.join(self.dir, cert + ".key"))
            self._contexts[name] = c
        handler = type("P", (_ProxyHandler,), {"platform": self})
        self._server = _Server(("127.0.0.1", 0), handler)
        self.proxy = "127.0.0.1:%d" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def _next_conn(self):
        with self.router.lock:
            self._conns += 1
            return self._conns

    def _context_for(self, host, connecting=False):
        with self.router.lock:
            mode, left = self.router.tls.get(host, ("normal", None))
            if connecting and left is not None:
                if left <= 1:
                    self.router.tls.pop(host)
                else:
                    self.router.tls[host] = (mode, left - 1)
        return self._contexts[mode]

    def set_tls(self, host, mode, connections=None):
        """`connections`: the mode holds for that many new connections, then
        the host is back to "normal"."""
        with self.router.lock:
            self.router.tls[host] = (mode, connections)

    def route(self, host, path, method=None, prefix=False, **kw):
        self.router.add(host.lower(), path, Route(**kw), method=method, prefix=prefix)

    def page(self, host, path, html, **kw):
        """An HTML page; RESULT_JS (window.zpost) is put in front of its text."""
        self.route(host, path, body="<!doctype html><meta charset=utf-8><script>" + RESULT_JS +
                   "</script>" + html, content_type="text/html; charset=utf-8", **kw)

    def requests(self, host=None, path=None, method=None):
        with self.router.lock:
            return [r for r in self.router.records
                    if (host is None or r.host == host)
                    and (path is None or r.path.split("?", 1)[0] == path)
                    and (method is None or r.method == method)]

    def errors(self):
        """Connections that ended in an error (a failed handshake, a reset)."""
        with self.router.lock:
            return list(self.router.errors)

    def results(self):
        with self.router.lock:
            return list(self.router.results)

    def wait_result(self, pred=lambda r: True, timeout=30.0):
        """The first posted result (in posting order) that satisfies `pred`."""
        end = time.monotonic() + timeout
        with self.router.lock:
            while True:
                for r in self.router.results:
                    if pred(r):
                        return r
                left = end - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no matching result; results so far: %r" % self.router.results[-5:])
                self.router.lock.wait(left)

    def wait_request(self, host=None, path=None, method=None, timeout=30.0):
        end = time.monotonic() + timeout
        with self.router.lock:
            while True:
                got = [r for r in self.router.records
                       if (host is None or r.host == host)
                       and (path is None or r.path.split("?", 1)[0] == path)
                       and (method is None or r.method == method)]
                if got:
                    return got[0]
                left = end - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no request for %s%s" % (host, path))
                self.router.lock.wait(left)

    def reset(self):
        with self.router.lock:
            self.router.exact.clear()
            self.router.prefixes.clear()
            self.router.records.clear()
            self.router.results.clear()
            self.router.errors.clear()
            self.router.tls.clear()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def _serve_control(platform, info_file):
    class Control(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def _reply(self, obj, status=200):
            body = json.dumps(obj).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path.startswith("/requests"):
                self._reply([r.as_dict() for r in platform.requests()])
            else:
                self._reply({"error": "unknown"}, 404)

        def do_POST(self):
            data = json.loads(_read_body(self) or b"{}")
            if self.path == "/route":
                body = base64.b64decode(data["body_b64"]) if "body_b64" in data else data.get("body", "")
                platform.route(data["host"], data["path"], method=data.get("method"),
                               prefix=data.get("prefix", False), status=data.get("status", 200),
                               headers=data.get("headers"), body=body, delay=data.get("delay", 0),
                               drop=data.get("drop", False), drip=data.get("drip", 0),
                               repeat=data.get("repeat"), cut=data.get("cut"))
            elif self.path == "/tls":
                platform.set_tls(data["host"], data["mode"], data.get("connections"))
            elif self.path == "/reset":
                platform.reset()
            else:
                return self._reply({"error": "unknown"}, 404)
            self._reply({"ok": True})

    srv = _Server(("127.0.0.1", 0), Control)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    info = {"proxy": platform.proxy, "ca": platform.ca_file,
            "control": "127.0.0.1:%d" % srv.server_address[1]}
    tmp = info_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(info, f)
    os.rename(tmp, info_file)


if __name__ == "__main__":
    import argparse
    import signal
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--info-file", required=True)
    a = ap.parse_args()
    plat = Platform(a.dir)
    _serve_control(plat, a.info_file)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    # Ends with its parent: standard input closes when the test process goes.
    try:
        sys.stdin.buffer.read()
    except (OSError, ValueError):
        pass
    os._exit(0)
