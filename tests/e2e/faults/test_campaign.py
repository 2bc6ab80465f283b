"""The fault campaign: every long operation of the shell killed with SIGKILL
at points spread through it, download and install folders that are full,
and services that die or cut their replies. After each fault the campaign
checks what must still hold, then a new shell (or the same one) finishes
the work. The last lines are the figures.

Runs as root in a mount namespace of its own (tests/CMakeLists.txt starts it
under `unshare -m`), so the small file systems it mounts vanish with it."""

import base64
import json
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import time

import faultkit as fk
from faultkit import APP, check, check_eq, harness, page, signinkit

SEED = 0x5EED
POINTS = 20
STORE_PATH = "/app/tolvan-desktop/store"
STORE_URL = "https://" + APP + STORE_PATH
SESSION = "/api/sso/client-session"
REFRESH = "/api/auth/refresh"
TICKET = "/api/sso/ticket"
LOGOUT = "/api/auth/logout"
ENOSPC = "No space left on device (os error 28)"
REPLY_DELAY = 0.025


def program(size, tag):
    """A stand-in for an installer or AppImage: a script that notes the size
    of the file it was started from, padded to `size` bytes."""
    head = ("#!/bin/sh\nwc -c < \"$0\" >> \"$ZELTO_TEST_RAN\"\nexit 0\n# %s\n" % tag).encode()
    return head + bytes((i * 7 + len(tag)) % 256 for i in range(size - len(head)))


def b64_pieces(data, size):
    return [base64.b64encode(data[i:i + size]).decode() for i in range(0, len(data), size)]


def schedule(op, steps, span, last=6, points=POINTS):
    """`points` kill points for one operation, fixed by the seed: most keyed to
    a progress step (after N chunks, or a request seen) with a small delay,
    the rest to the last phase with a delay spread over `span` seconds."""
    rng = random.Random("%d/%s" % (SEED, op))
    pts = []
    keyed = points - last if steps else 0
    for i in range(keyed):
        step = 1 + round(i * (steps - 1) / max(1, keyed - 1))
        pts.append((step, rng.uniform(0, 0.004)))
    rest = points - keyed
    for i in range(rest):
        pts.append(("last", span * (i + rng.random()) / rest))
    return pts


# ---- kills: uploads ----------------------------------------------------------

UPLOAD_JS = """
const pieces = PIECES;
const r = {tag: TAG};
r.pre = await zcall(INSTALL, {});
r.begin = await zcall(BEGIN, {filename: NAME, total: TOTAL});
r.written = [];
for (let i = 0; i < pieces.length; i++) {
  r.written.push(await zcall(CHUNK, {data: pieces[i]}));
  await zpost({tag: TAG, step: i + 1});
}
await zpost({tag: TAG, step: "last"});
r.install = await zcall(INSTALL, {});
await zpost(r);
"""


# The same program as program() builds, made by the page itself, so that a
# large upload needs no large page.
MAKE_JS = """
function makeProgram(size, tag) {
  const head = new TextEncoder().encode('#!/bin/sh\\nwc -c < "$0" >> "$ZELTO_TEST_RAN"\\nexit 0\\n# ' + tag + '\\n');
  const out = new Uint8Array(size);
  out.set(head);
  for (let j = 0; j < size - head.length; j++) out[head.length + j] = (j * 7 + tag.length) % 256;
  return out;
}
function b64(bytes) {
  const parts = [];
  for (let i = 0; i < bytes.length; i += 32768)
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 32768)));
  return btoa(parts.join(''));
}
"""


def upload_page(kind, tag, name, data, piece, made=None):
    cmds = {"update": ("zelto_update_begin", "zelto_update_chunk", "zelto_update_install"),
            "tolvan": ("zelto_tolvan_begin", "zelto_tolvan_chunk", "zelto_tolvan_install")}[kind]
    if made:
        # `data` is makeProgram(len(data), made): the page cuts it itself.
        check(data == program(len(data), made), "the page's program differs")
        chunks = "(() => { const d = makeProgram(%d, %s); const c = [];" \
                 " for (let i = 0; i < d.length; i += %d) c.push(b64(d.subarray(i, i + %d))); return c; })()" % (
                     len(data), json.dumps(made), piece, piece)
    else:
        chunks = json.dumps(b64_pieces(data, piece))
    # The pieces go in last: no other placeholder is looked for in them.
    js = (MAKE_JS + UPLOAD_JS.replace("TAG", json.dumps(tag)).replace("BEGIN", json.dumps(cmds[0]))
          .replace("CHUNK", json.dumps(cmds[1])).replace("INSTALL", json.dumps(cmds[2]))
          .replace("NAME", json.dumps(name)).replace("TOTAL", str(len(data))).replace("PIECES", chunks))
    return page(js)


def kill_at(lane, sh, point, tag):
    step, delay = point
    fk.wait_post(lane, lambda r: r.get("tag") == tag and r.get("step") == step, sh=sh)
    time.sleep(delay)
    fk.kill_now(sh)


def kill_in_copy(lane, sh, delay, apps):
    """Kills `delay` seconds after the install's private copy appears beside
    the installed program (or, should the copy be over before it is seen,
    at once)."""
    fk.wait_post(lane, lambda r: r.get("tag") == "k" and r.get("step") == "last", sh=sh)
    end = time.monotonic() + 30
    while time.monotonic() < end and not any(n.endswith(".part") for n in os.listdir(apps)):
        if fk.read_bytes(os.path.join(apps, CAT_NAME)) == CAT_NEW:
            break
        time.sleep(0.0001)
    time.sleep(delay)
    fk.kill_now(sh)


def check_written(r, data, piece):
    want = [{"ok": min(len(data), (i + 1) * piece)} for i in range((len(data) + piece - 1) // piece)]
    check_eq(r["written"], want, "written after each chunk")


UPDATE_NAME = "Zelto-Desktop.AppImage"
UPDATE_DATA = program(512 * 1024, "update")
UPDATE_PIECE = 16 * 1024


def ran_sizes(root):
    try:
        with open(os.path.join(root, "ran")) as f:
            return [int(x) for x in f.read().split()]
    except FileNotFoundError:
        return []


def kill_update(point):
    def case(lane, root):
        tmp = os.path.join(root, "tmp")
        env = {"TMPDIR": tmp}
        folder = os.path.join(tmp, "zelto-update")
        target = os.path.join(folder, UPDATE_NAME)
        lane.serve_once(harness.PANEL_PATH, upload_page("update", "k", UPDATE_NAME, UPDATE_DATA, UPDATE_PIECE))
        sh = lane.shell(root, "killed", env=env)
        kill_at(lane, sh, point, "k")
        # What the killed shell left is a prefix of the download, never more.
        note = "no-file"
        if os.path.exists(target):
            got = fk.read_bytes(target)
            check(UPDATE_DATA.startswith(got), "the update file is not a prefix of the upload")
            note = "whole" if got == UPDATE_DATA else "partial"
        left = os.listdir(folder) if os.path.isdir(folder) else []
        check(set(left) <= {UPDATE_NAME}, "update folder holds %r" % left)
        note += " ran" if ran_sizes(root) else ""

        lane.serve_once(harness.PANEL_PATH, upload_page("update", "f", UPDATE_NAME, UPDATE_DATA, UPDATE_PIECE))
        sh2 = lane.shell(root, "finish", env=env)
        r = fk.wait_post(lane, lambda r: r.get("tag") == "f" and "install" in r, sh=sh2)
        # The new shell's slot is empty: the interrupted download is not installed.
        check_eq(r["pre"], {"err": "no download in progress"}, "install before any begin")
        check_eq(r["begin"], {"ok": target}, "begin")
        check_written(r, UPDATE_DATA, UPDATE_PIECE)
        check_eq(r["install"], {"ok": target}, "install")
        check_eq(sh2.wait(timeout=30), 0, "exit status after the install")
        check(fk.read_bytes(target) == UPDATE_DATA, "the installed update differs from the upload")
        check_eq(stat.S_IMODE(os.stat(target).st_mode), 0o755, "mode of the update")
        sizes = harness.wait_until(lambda: ran_sizes(root), timeout=20, what="the update to run")
        check(all(s == len(UPDATE_DATA) for s in sizes), "an update ran from a file of %r bytes" % sizes)
        return note
    return case


CAT_NAME = "Zelto-Chat-2.4.1-x86_64.AppImage"
CAT_OLD = program(300 * 1024, "chat-old")
CAT_NEW = program(8 * 1024 * 1024, "chat-new")
CAT_PIECE = 256 * 1024


def kill_catalogue(point):
    def case(lane, root):
        tmp = os.path.join(root, "tmp")
        env = {"TMPDIR": tmp}
        apps = os.path.join(root, "home", "Applications")
        folder = os.path.join(tmp, "zelto-tolvan")
        target = os.path.join(apps, CAT_NAME)
        os.makedirs(apps)
        with open(target, "wb") as f:
            f.write(CAT_OLD)
        os.chmod(target, 0o755)
        live = None
        if point[0] == "planted":
            # What a shell killed in the middle of the copy leaves, made
            # certain: its private copy beside the program and its taken
            # download; and the copy of a shell that still runs.
            sh = subprocess.Popen(["true"])
            sh.wait()
            live = subprocess.Popen(["sleep", "60"])
            os.makedirs(folder)
            for d, n in ((apps, ".%d-1-%s.part" % (sh.pid, CAT_NAME)), (folder, ".%d-2-%s" % (sh.pid, CAT_NAME)),
                         (apps, ".%d-1-%s.part" % (live.pid, CAT_NAME))):
                with open(os.path.join(d, n), "wb") as f:
                    f.write(CAT_NEW[:len(CAT_NEW) // 2])
        else:
            lane.serve_once(STORE_PATH, upload_page("tolvan", "k", CAT_NAME, CAT_NEW, CAT_PIECE, "chat-new"))
            sh = lane.shell(root, "killed", args=[STORE_URL], env=env)
            if point[0] == "copy":
                kill_in_copy(lane, sh, point[1], apps)
            else:
                kill_at(lane, sh, point, "k")
        # The installed program is the old one or the new one, whole, 0755.
        got = fk.read_bytes(target)
        check(got in (CAT_OLD, CAT_NEW), "the installed AppImage is neither version (%d bytes)" % len(got))
        check_eq(stat.S_IMODE(os.stat(target).st_mode), 0o755, "mode of the installed AppImage")
        note = "old" if got == CAT_OLD else "new"
        if len(os.listdir(apps)) > 1:
            note += " temp-in-Applications"
        if os.path.isdir(folder) and os.listdir(folder):
            note += " left-in-downloads"

        lane.serve_once(STORE_PATH, upload_page("tolvan", "f", CAT_NAME, CAT_NEW, CAT_PIECE, "chat-new"))
        sh2 = lane.shell(root, "finish", args=[STORE_URL], env=env)
        r = fk.wait_post(lane, lambda r: r.get("tag") == "f" and "install" in r, sh=sh2)
        check_eq(r["pre"], {"err": "no download in progress"}, "install before any begin")
        check_eq(r["begin"], {"ok": os.path.join(folder, CAT_NAME)}, "begin")
        check_written(r, CAT_NEW, CAT_PIECE)
        check_eq(r["install"], {"ok": {"exit": 0, "path": target}}, "install")
        check(fk.read_bytes(target) == CAT_NEW, "the new AppImage differs from the upload")
        check_eq(stat.S_IMODE(os.stat(target).st_mode), 0o755, "mode of the new AppImage")
        left = [".%d-1-%s.part" % (live.pid, CAT_NAME)] if live else []
        check_eq(sorted(os.listdir(apps)), left + [CAT_NAME], "Applications after the next install")
        check_eq(sorted(os.listdir(folder)), [], "download folder after the next install")
        if live:
            live.kill()
            live.wait()
        fk.kill_now(sh2)
        return note
    return case


# ---- kills: sign-in ----------------------------------------------------------

def delay_hook(req):
    time.sleep(REPLY_DELAY)


def wait_request_then_kill(svc, sh, point, first, last):
    step, delay = point
    svc.wait_seen(first if step != "last" else last)
    time.sleep(delay)
    fk.kill_now(sh)


def check_one_record(lane, what):
    s = lane.keyring.secrets()
    check_eq(len(s), 1, what + ": number of record items")
    rec = json.loads(s[0])
    check_eq(s[0], signinkit.record_json(rec["user_id"], rec["refresh_token"], rec["updated_at"]),
             what + ": the record's text")
    return rec


def kill_handoff(point):
    def case(lane, root):
        sd = os.path.join(root, "signin")
        svc = fk.Service(lane.platform, "ho")
        u, rt0, _ = lane.stored_user(svc)
        svc.hooks[REFRESH] = delay_hook
        svc.hooks[TICKET] = delay_hook
        sh = lane.shell(root, "killed", signin_dir=sd)
        wait_request_then_kill(svc, sh, point, REFRESH, TICKET)
        # Old or renewed, never half or two.
        rec = check_one_record(lane, "after the kill")
        check_eq(rec["user_id"], u, "user of the record")
        check(svc.issued.get(rec["refresh_token"]) == u,
              "the record holds a token that nobody issued")
        note = ("old" if rec["refresh_token"] == rt0 else "renewed") + (" lock" if fk.check_lock_left(sd, sh.pid) else "")

        lane.serve_once(harness.PANEL_PATH, page("await zpost({tag: 'f', page: location.href});"))
        svc.hooks.clear()
        sh2 = lane.shell(root, "finish", signin_dir=sd)
        signinkit.wait_line(sh2, signinkit.HANDOFF_OK, timeout=30, what="the hand-off of the next start")
        r = fk.wait_post(lane, lambda r: r.get("tag") == "f", sh=sh2)
        check(r["page"].startswith(harness.PANEL_URL.split("?")[0]), "the next start shows %r" % r["page"])
        rec = check_one_record(lane, "after the next start")
        check_eq(rec["refresh_token"], svc.last_refresh, "the renewed token")
        check(not os.path.exists(fk.lock_path(sd)), "the lock stays after the hand-off")
        fk.kill_now(sh2)
        return note
    return case


class ShareService(fk.Service):
    def __init__(self, platform, tag):
        self.sessions = []
        super().__init__(platform, tag)

    def _session(self, req):
        status, body = super()._session(req)
        if status == 200:
            self.sessions.append(body["refreshToken"])
        return status, body


SHARE_JS = """
await zpost({tag: TAG, ready: 1});
await zpost({tag: TAG, share: await zcall("zelto_signin_share", {ticket: TICKET})});
"""


def kill_share(point):
    def case(lane, root):
        sd = os.path.join(root, "signin")
        svc = ShareService(lane.platform, "sh")
        ua, _, old = lane.stored_user(svc, "a")
        ub = signinkit.uid("b")
        svc.hooks[SESSION] = delay_hook
        lane.serve_once(harness.PANEL_PATH, page(SHARE_JS.replace("TAG", "'k'").replace(
            "TICKET", json.dumps(svc.issue_ticket(ub)))))
        sh = lane.shell(root, "killed", signin_dir=sd)
        wait_request_then_kill(svc, sh, point, SESSION, SESSION)
        rec = check_one_record(lane, "after the kill")
        if rec["user_id"] == ua:
            # The start hand-off may have renewed the old record.
            check(svc.issued.get(rec["refresh_token"]) == ua, "the old record holds a token that nobody issued")
        else:
            check_eq(rec["user_id"], ub, "user of the record")
            check(rec["refresh_token"] in svc.sessions[:1], "the new record's token")
        note = ("old" if rec["user_id"] == ua else "new") + (" lock" if fk.check_lock_left(sd, sh.pid) else "")

        svc.hooks.clear()
        lane.serve_once(harness.PANEL_PATH, page(SHARE_JS.replace("TAG", "'f'").replace(
            "TICKET", json.dumps(svc.issue_ticket(ub)))))
        sh2 = lane.shell(root, "finish", signin_dir=sd)
        r = fk.wait_post(lane, lambda r: r.get("tag") == "f" and "share" in r, sh=sh2)
        check_eq(r["share"], {"ok": True}, "the next share")
        rec = check_one_record(lane, "after the next share")
        check_eq((rec["user_id"], rec["refresh_token"]), (ub, svc.sessions[-1]), "the shared record")
        check(not os.path.exists(fk.lock_path(sd)), "the lock stays after the share")
        fk.kill_now(sh2)
        return note
    return case


FORGET_JS = """
await zpost({tag: TAG, ready: 1});
await zpost({tag: TAG, forget: await zcall("zelto_signin_forget", {})});
"""
OLD_STAMP = 5000


def signout_setup(lane, root):
    sd = os.path.join(root, "signin")
    os.makedirs(sd, mode=0o700)
    with open(os.path.join(sd, "signed-out-at"), "w") as f:
        f.write("%d\n" % OLD_STAMP)
    svc = fk.Service(lane.platform, "so")
    _, _, text = lane.stored_user(svc)
    svc.hooks[LOGOUT] = delay_hook
    return sd, svc, text


def check_signout_kill(lane, sd, svc, pid):
    s = lane.keyring.secrets()
    if s:
        # The old record, or the start hand-off's renewal of it.
        rec = check_one_record(lane, "after the kill")
        check(svc.issued.get(rec["refresh_token"]) == rec["user_id"], "after the kill the vault holds %r" % s)
    v = fk.check_stamp(sd)
    check(v is not None and v >= OLD_STAMP, "the stamp went from %d to %r" % (OLD_STAMP, v))
    note = ("record" if s else "deleted") + (" stamped" if v > OLD_STAMP else "")
    if [n for n in os.listdir(sd) if n.startswith("signed-out-at.")]:
        note += " stamp-temp"
    note += " lock" if fk.check_lock_left(sd, pid) else ""
    return v, note


def check_signed_out(lane, sd, before):
    check_eq(lane.keyring.secrets(), [], "the vault after the sign-out")
    v = fk.check_stamp(sd)
    check(v is not None and v > max(before, OLD_STAMP), "the stamp after the sign-out: %r" % v)
    check(not os.path.exists(fk.lock_path(sd)), "the lock stays after the sign-out")
    check_eq(os.listdir(sd), ["signed-out-at"], "the sign-in directory after the sign-out")



def forget_answer(lane, sh, tag, loads_before):
    """The page's answer to its sign-out everywhere, or None when the shell's
    own watcher took the new stamp first and brought the page back to its
    start before the answer could be posted: that sign-out reaches every
    copy, this one included. The sign-out itself is checked on disk."""
    def seen():
        for r in lane.platform.results():
            if r.get("tag") == tag and "forget" in r:
                return [r]
        if len(lane.platform.requests(APP, harness.PANEL_PATH, "GET")) >= loads_before + 2:
            return [None]
        return None
    try:
        return harness.wait_until(seen, timeout=60, what="the sign-out's answer or the page's return")[0]
    except TimeoutError as e:
        raise fk.Failed(str(e) + fk.stall_report(lane, sh))


def kill_forget(point):
    def case(lane, root):
        sd, svc, text = signout_setup(lane, root)
        lane.serve_once(harness.PANEL_PATH, page(FORGET_JS.replace("TAG", "'k'")))
        sh = lane.shell(root, "killed", signin_dir=sd)
        wait_request_then_kill(svc, sh, point, LOGOUT, LOGOUT)
        before, note = check_signout_kill(lane, sd, svc, sh.pid)

        svc.hooks.clear()
        lane.serve_once(harness.PANEL_PATH, page(FORGET_JS.replace("TAG", "'f'")))
        loads = len(lane.platform.requests(APP, harness.PANEL_PATH, "GET"))
        sh2 = lane.shell(root, "finish", signin_dir=sd)
        r = forget_answer(lane, sh2, "f", loads)
        check(r is None or r["forget"] in ({"ok": True}, {"ok": False}), "the next forget: %r" % r)
        check_signed_out(lane, sd, before)
        fk.kill_now(sh2)
        return note
    return case


def kill_cli_signout(point):
    def case(lane, root):
        sd, svc, text = signout_setup(lane, root)
        if point[0] == "stamp":
            # What a sign-out killed in the middle of its stamp write leaves,
            # made certain: its lock, the record gone, half a new stamp in
            # its temporary file.
            sh = subprocess.Popen(["true"])
            sh.wait()
            lane.keyring.clear()
            for n, t in (("device.lock", "%d\n" % sh.pid), ("signed-out-at.tmp-%d-0" % sh.pid, "17987")):
                with open(os.path.join(sd, n), "w") as f:
                    f.write(t)
        else:
            sh = lane.shell(root, "killed", args=["--zelto-signout"], signin_dir=sd)
            wait_request_then_kill(svc, sh, point, LOGOUT, LOGOUT)
        before, note = check_signout_kill(lane, sd, svc, sh.pid)

        svc.hooks.clear()
        t0 = time.monotonic()
        sh2 = lane.shell(root, "finish", args=["--zelto-signout"], signin_dir=sd)
        check_eq(sh2.wait(timeout=30), 0, "exit status of the next sign-out")
        # A stale lock is taken over at once, not after the 3 s wait.
        check(time.monotonic() - t0 < 2.5, "the next sign-out waited %.1f s" % (time.monotonic() - t0))
        check(sh2.stdout() in ("shared sign-in: signed out (record removed)\n",
                               "shared sign-in: signed out (no record)\n"), "output %r" % sh2.stdout())
        check_signed_out(lane, sd, before)
        return note
    return case


def spread(op, key, n, span):
    """n points keyed to `key`, their delays spread over `span` seconds with a
    seeded jitter inside each share of it."""
    rng = random.Random("%d/%s/%s" % (SEED, op, key))
    return [(key, span * (i + rng.random()) / n) for i in range(n)]


# The start hand-off: points keyed to its refresh request, then to its
# ticket request; the sign-in commands: to their one request.
OPERATIONS = [
    ("update", kill_update, schedule("update", len(UPDATE_DATA) // UPDATE_PIECE, 0.030)),
    ("catalogue", kill_catalogue, schedule("catalogue", len(CAT_NEW) // CAT_PIECE, 0.015, last=3, points=17) +
     spread("catalogue", "copy", 3, 0.002) + [("planted", 0)]),
    ("start hand-off", kill_handoff, spread("handoff", "first", 11, 0.060) + spread("handoff", "last", 9, 0.080)),
    ("share", kill_share, spread("share", "first", POINTS, 0.080)),
    ("sign-out in the shell", kill_forget, spread("forget", "first", POINTS, 0.080)),
    ("sign-out command line", kill_cli_signout, spread("cli", "first", POINTS, 0.150) + [("stamp", 0)]),
]


# ---- full disk -----------------------------------------------------------------

def disk_update_chunk(lane, root):
    tmp = os.path.join(root, "tmp")
    folder = os.path.join(tmp, "zelto-update")
    fk.mount_tmpfs(folder, "size=256k,mode=0700")
    data = program(300 * 1024, "big")
    c1, c2 = base64.b64encode(data[:100 * 1024]).decode(), base64.b64encode(data[100 * 1024:]).decode()
    lane.serve_once(harness.PANEL_PATH, page("""
        const r = {disk: 1};
        r.begin = await zcall("zelto_update_begin", {filename: "Zelto-Tool.AppImage", total: %d});
        r.c1 = await zcall("zelto_update_chunk", {data: %s});
        r.c2 = await zcall("zelto_update_chunk", {data: %s});
        r.c3 = await zcall("zelto_update_chunk", {data: ""});
        r.install = await zcall("zelto_update_install", {});
        r.after = await zcall("zelto_update_begin", {filename: "Zelto-Tool.AppImage", total: null});
        await zpost(r);""" % (len(data), json.dumps(c1), json.dumps(c2))))
    sh = lane.shell(root, "disk", env={"TMPDIR": tmp})
    r = fk.wait_post(lane, lambda r: r.get("disk"), sh=sh)
    check_eq(r["c1"], {"ok": 100 * 1024}, "the chunk that fits")
    check_eq(r["c2"], {"err": ENOSPC}, "the chunk that does not fit")
    check_eq(r["c3"], {"ok": 100 * 1024}, "written after the failed chunk")
    check_eq(r["install"], {"err": "incomplete download"}, "install after the failed chunk")
    # A begin of the same name starts the file afresh, and the space is back.
    check_eq(r["after"], {"ok": os.path.join(folder, "Zelto-Tool.AppImage")}, "begin again")
    check_eq(os.path.getsize(os.path.join(folder, "Zelto-Tool.AppImage")), 0, "size after the new begin")
    check(sh.alive(), "the shell ended")
    fk.kill_now(sh)


def disk_catalogue_chunk(lane, root):
    tmp = os.path.join(root, "tmp")
    folder = os.path.join(tmp, "zelto-tolvan")
    fk.mount_tmpfs(folder, "size=512k,mode=0700")
    free = fk.free_bytes(folder)
    big, small = program(600 * 1024, "big"), program(400 * 1024, "small")
    halves = [base64.b64encode(big[:300 * 1024]).decode(), base64.b64encode(big[300 * 1024:]).decode()]
    lane.serve_once(STORE_PATH, page("""
        const r = {disk: 1};
        r.begin = await zcall("zelto_tolvan_begin", {filename: "Zelto-Big.AppImage", total: %d});
        r.c1 = await zcall("zelto_tolvan_chunk", {data: %s});
        r.c2 = await zcall("zelto_tolvan_chunk", {data: %s});
        r.c3 = await zcall("zelto_tolvan_chunk", {data: ""});
        r.install = await zcall("zelto_tolvan_install", {});
        r.begin2 = await zcall("zelto_tolvan_begin", {filename: "Zelto-Small.AppImage", total: %d});
        r.s1 = await zcall("zelto_tolvan_chunk", {data: %s});
        r.install2 = await zcall("zelto_tolvan_install", {});
        await zpost(r);""" % (len(big), json.dumps(halves[0]), json.dumps(halves[1]), len(small),
                               json.dumps(base64.b64encode(small).decode()))))
    sh = lane.shell(root, "disk", args=[STORE_URL], env={"TMPDIR": tmp})
    r = fk.wait_post(lane, lambda r: r.get("disk"), sh=sh)
    check_eq(r["c1"], {"ok": 300 * 1024}, "the chunk that fits")
    check_eq(r["c2"], {"err": ENOSPC}, "the chunk that does not fit")
    check_eq(r["c3"], {"ok": 300 * 1024}, "written after the failed chunk")
    check_eq(r["install"], {"err": "incomplete download"}, "install after the failed chunk")
    check_eq(r["s1"], {"ok": len(small)}, "the next download, which fits once the space is back")
    target = os.path.join(root, "home", "Applications", "Zelto-Small.AppImage")
    check_eq(r["install2"], {"ok": {"exit": 0, "path": target}}, "the next install")
    check_eq(os.listdir(folder), [], "download folder at the end")
    check_eq(fk.free_bytes(folder), free, "free space at the end")
    fk.kill_now(sh)


def notes_installed(root, size):
    """An Applications folder of `size` (a tmpfs) holding an older Notes
    program, and the newer one to install over it."""
    tmp = os.path.join(root, "tmp")
    apps = os.path.join(root, "home", "Applications")
    fk.mount_tmpfs(apps, "size=%s,mode=0755" % size)
    name = "Zelto-Notes-1.0.AppImage"
    old, new = program(100 * 1024, "notes-old"), program(200 * 1024, "notes-new")
    target = os.path.join(apps, name)
    with open(target, "wb") as f:
        f.write(old)
    os.chmod(target, 0o755)
    return tmp, apps, name, target, old, new


def install_in_one_chunk(lane, root, tmp, name, data):
    """A shell whose store page uploads `data` in one chunk and installs it;
    the shell and what the page posted."""
    lane.serve_once(STORE_PATH, page("""
        const r = {disk: 1};
        r.begin = await zcall("zelto_tolvan_begin", {filename: %s, total: %d});
        r.c1 = await zcall("zelto_tolvan_chunk", {data: %s});
        r.install = await zcall("zelto_tolvan_install", {});
        r.list = await zcall("zelto_tolvan_installed", {});
        await zpost(r);""" % (json.dumps(name), len(data), json.dumps(base64.b64encode(data).decode()))))
    sh = lane.shell(root, "disk", args=[STORE_URL], env={"TMPDIR": tmp})
    return sh, fk.wait_post(lane, lambda r: r.get("disk"), sh=sh)


def disk_applications(lane, root):
    tmp, apps, name, target, old, new = notes_installed(root, "256k")
    sh, r = install_in_one_chunk(lane, root, tmp, name, new)
    check_eq(r["install"], {"err": ENOSPC}, "the copy into a full Applications")
    check(fk.read_bytes(target) == old, "the installed program changed")
    check_eq(stat.S_IMODE(os.stat(target).st_mode), 0o755, "mode of the installed program")
    check_eq(os.listdir(apps), [name], "Applications after the failed copy")
    check_eq([a["key"] for a in r["list"]["ok"]], [name], "the installed list")
    fk.kill_now(sh)


def disk_applications_killed_copy(lane, root):
    """A killed copy's private file fills Applications: the next install
    gives its space back before it copies."""
    tmp, apps, name, target, old, new = notes_installed(root, "512k")
    dead = subprocess.Popen(["true"])
    dead.wait()
    with open(os.path.join(apps, ".%d-1-%s.part" % (dead.pid, name)), "wb") as f:
        f.write(bytes(300 * 1024))
    sh, r = install_in_one_chunk(lane, root, tmp, name, new)
    check_eq(r["install"], {"ok": {"exit": 0, "path": target}}, "the install beside a killed copy")
    check(fk.read_bytes(target) == new, "the installed program")
    check_eq(os.listdir(apps), [name], "Applications after the install")
    fk.kill_now(sh)


def full_runtime(root, inodes):
    sd = os.path.join(root, "signin")
    fk.mount_tmpfs(sd, "size=16k,mode=0700" + (",nr_inodes=16" if inodes else ""))
    with open(os.path.join(sd, "signed-out-at"), "w") as f:
        f.write("%d\n" % OLD_STAMP)
    if inodes:
        fk.fill_inodes(sd)
    else:
        fk.fill(sd)
    return sd


def disk_stamp(lane, root):
    """No space for the new stamp: the old one stays whole."""
    sd = full_runtime(root, inodes=False)
    svc = fk.Service(lane.platform, "st")
    lane.stored_user(svc)
    before = set(os.listdir(sd))
    sh = lane.shell(root, "cli", args=["--zelto-signout"], signin_dir=sd)
    check_eq(sh.wait(timeout=30), 0, "exit status")
    check_eq(sh.stdout(), "shared sign-in: signed out (record removed)\n", "output")
    check_eq(fk.stamp_text(sd), "%d\n" % OLD_STAMP, "the stamp on a full folder")
    check_eq(set(os.listdir(sd)), before, "files left in the full folder")


def disk_lock(lane, root):
    """No inode for the lock file: every lock holder answers busy at once,
    and nothing is written."""
    sd = full_runtime(root, inodes=True)
    svc = fk.Service(lane.platform, "lk")
    u, _, text = lane.stored_user(svc)
    t0 = time.monotonic()
    sh = lane.shell(root, "cli", args=["--zelto-signout"], signin_dir=sd)
    check_eq(sh.wait(timeout=30), 2, "exit status")
    check(time.monotonic() - t0 < 2.5, "the sign-out waited for a lock it cannot create")
    check_eq(sh.stderr(), "shared sign-in: sign-out failed (busy)\n", "error output")
    lane.serve_once(harness.PANEL_PATH, page("""
        const r = {disk: 1};
        r.forget = await zcall("zelto_signin_forget", {});
        r.share = await zcall("zelto_signin_share", {ticket: %s});
        r.state = await zcall("zelto_signin_state", {});
        await zpost(r);""" % json.dumps(svc.issue_ticket(u))))
    sh2 = lane.shell(root, "shell", signin_dir=sd)
    r = fk.wait_post(lane, lambda r: r.get("disk"), sh=sh2)
    check_eq((r["forget"], r["share"], r["state"]), ({"err": "busy"}, {"err": "busy"}, {"ok": {"signed_in": True}}),
             "answers on a full runtime folder")
    check_eq(signinkit.start_lines(sh2), ["start: own sign-in (busy)"], "the start line")
    check_eq(lane.keyring.secrets(), [text], "the record")
    check_eq(fk.stamp_text(sd), "%d\n" % OLD_STAMP, "the stamp")
    check(not os.path.exists(fk.lock_path(sd)), "a lock file appeared")
    fk.kill_now(sh2)


DISK_CASES = [("update chunk", disk_update_chunk), ("catalogue chunk", disk_catalogue_chunk),
              ("full Applications", disk_applications),
              ("Applications full of a killed copy", disk_applications_killed_copy), ("stamp", disk_stamp), ("lock", disk_lock)]


# ---- dying services --------------------------------------------------------------

GO_JS = "async function go() { while (!(await fetch('/go')).ok) await new Promise((ok) => setTimeout(ok, 20)); }\n"


def open_go(lane):
    lane.platform.route(APP, "/go", body="go")


def service_keyring_share(lane, root):
    """The keyring dies while a share waits for its redeem."""
    sd = os.path.join(root, "signin")
    svc = ShareService(lane.platform, "ks")
    ub = signinkit.uid("b")
    svc.hooks[SESSION] = lambda req: lane.keyring.kill()
    lane.serve_once(harness.PANEL_PATH, page(GO_JS + """
        const r = {svc: 1};
        r.first = await zcall("zelto_signin_share", {ticket: %s});
        await zpost({first: r.first});
        await go();
        r.state = await zcall("zelto_signin_state", {});
        r.second = await zcall("zelto_signin_share", {ticket: %s});
        await zpost(r);""" % (json.dumps(svc.issue_ticket(ub)), json.dumps(svc.issue_ticket(ub)))))
    sh = lane.shell(root, "shell", signin_dir=sd)
    r = fk.wait_post(lane, lambda r: "first" in r, sh=sh)
    check_eq(r["first"], {"err": "no-vault"}, "share while the keyring died")
    check(sh.alive(), "the shell ended")
    svc.hooks.clear()
    lane.keyring.start()
    open_go(lane)
    r = fk.wait_post(lane, lambda r: r.get("svc"), sh=sh)
    check_eq(r["state"], {"ok": {"signed_in": False}}, "state after the keyring came back")
    check_eq(r["second"], {"ok": True}, "the next share")
    check_eq(check_one_record(lane, "after the next share")["user_id"], ub, "user of the record")
    fk.kill_now(sh)


def service_keyring_forget(lane, root):
    """The keyring dies while a sign-out waits for its logout request."""
    sd, svc, text = signout_setup(lane, root)
    svc.hooks[LOGOUT] = lambda req: lane.keyring.kill()
    lane.serve_once(harness.PANEL_PATH, page(GO_JS + """
        const r = {svc: 1};
        await zpost({first: await zcall("zelto_signin_forget", {})});
        await go();
        await zpost({tag: "s", forget: await zcall("zelto_signin_forget", {})});"""))
    sh = lane.shell(root, "shell", signin_dir=sd)
    r = fk.wait_post(lane, lambda r: "first" in r, sh=sh)
    check_eq(r["first"], {"err": "no-vault"}, "forget while the keyring died")
    check_eq(fk.stamp_text(sd), "%d\n" % OLD_STAMP, "the stamp after the failed sign-out")
    svc.hooks.clear()
    lane.keyring.start()
    loads = len(lane.platform.requests(APP, harness.PANEL_PATH, "GET"))
    open_go(lane)
    r = forget_answer(lane, sh, "s", loads - 1)
    check(r is None or r["forget"] == {"ok": True}, "the next forget: %r" % r)
    check(sh.alive(), "the shell ended")
    check_signed_out(lane, sd, OLD_STAMP)
    fk.kill_now(sh)


def service_keyring_cli(lane, root):
    """The keyring dies while the command-line sign-out waits for its logout
    request: it fails with its word and leaves the stamp; the next one
    signs out."""
    sd, svc, text = signout_setup(lane, root)
    svc.hooks[LOGOUT] = lambda req: lane.keyring.kill()
    sh = lane.shell(root, "cli", args=["--zelto-signout"], signin_dir=sd)
    check_eq(sh.wait(timeout=30), 2, "exit status")
    check_eq(sh.stderr(), "shared sign-in: sign-out failed (no-vault)\n", "error output")
    check_eq(fk.stamp_text(sd), "%d\n" % OLD_STAMP, "the stamp after the failed sign-out")
    check(not os.path.exists(fk.lock_path(sd)), "the lock stays after the failed sign-out")
    svc.hooks.clear()
    lane.keyring.start()
    sh2 = lane.shell(root, "cli2", args=["--zelto-signout"], signin_dir=sd)
    check_eq(sh2.wait(timeout=30), 0, "exit status of the next sign-out")
    check_signed_out(lane, sd, OLD_STAMP)


def service_keyring_handoff(lane, root):
    """The keyring dies while the start hand-off waits for its refresh."""
    sd = os.path.join(root, "signin")
    svc = fk.Service(lane.platform, "kh")
    _, _, text = lane.stored_user(svc)
    svc.hooks[REFRESH] = lambda req: lane.keyring.kill()
    lane.serve_once(harness.PANEL_PATH, page(GO_JS + """
        await zpost({first: location.href});
        await go();
        await zpost({svc: 1, state: await zcall("zelto_signin_state", {})});"""))
    sh = lane.shell(root, "shell", signin_dir=sd)
    r = fk.wait_post(lane, lambda r: "first" in r, sh=sh)
    check_eq(signinkit.start_lines(sh), ["start: own sign-in (no-vault)"], "the start line")
    check_eq(r["first"], harness.PANEL_URL, "the page shown")
    lane.keyring.start()
    open_go(lane)
    r = fk.wait_post(lane, lambda r: r.get("svc"), sh=sh)
    check_eq(r["state"], {"ok": {"signed_in": True}}, "state after the keyring came back")
    check_eq(lane.keyring.secrets(), [text], "the record")
    fk.kill_now(sh)


def call_twice(lane, root, sd, command, args):
    """A shell whose page calls `command` twice with the same arguments (a
    fault on the first reply only); the shell and both answers."""
    lane.serve_once(harness.PANEL_PATH, page("""
        const r = {svc: 1};
        r.first = await zcall(%s, %s);
        r.second = await zcall(%s, %s);
        await zpost(r);""" % ((json.dumps(command), json.dumps(args)) * 2)))
    sh = lane.shell(root, "shell", signin_dir=sd)
    return sh, fk.wait_post(lane, lambda r: r.get("svc"), sh=sh)


def service_cut_share(lane, root):
    """The platform closes the connection in the middle of the redeem reply."""
    sd = os.path.join(root, "signin")
    svc = ShareService(lane.platform, "cs")
    ub = signinkit.uid("b")
    t1 = svc.issue_ticket(ub)
    lane.platform.route(APP, SESSION, method="POST", status=200, content_type="application/json",
                        body=json.dumps({"user": {"id": ub}, "token": "a" * 20, "refreshToken": "r" * 30}),
                        cut=20, repeat=1)
    sh, r = call_twice(lane, root, sd, "zelto_signin_share", {"ticket": t1})
    check_eq((r["first"], r["second"]), ({"err": "bad-reply"}, {"ok": True}), "share with a cut reply, then again")
    check_eq(check_one_record(lane, "after the share")["user_id"], ub, "user of the record")
    fk.kill_now(sh)


def service_drop_mint(lane, root):
    """The platform closes the connection without answering the ticket request."""
    sd = os.path.join(root, "signin")
    svc = fk.Service(lane.platform, "dm")
    _, _, at = svc.new_user()
    lane.platform.route(APP, TICKET, method="POST", drop=True, repeat=1)
    sh, r = call_twice(lane, root, sd, "zelto_signin_mint", {"access": at})
    check_eq((r["first"], r["second"]), ({"err": "unavailable"}, {"ok": True}), "mint with a dropped reply, then again")
    fk.kill_now(sh)


def service_cut_refresh(lane, root):
    """The platform cuts the refresh reply of the start hand-off."""
    sd = os.path.join(root, "signin")
    svc = fk.Service(lane.platform, "cr")
    _, _, text = lane.stored_user(svc)
    lane.platform.route(APP, REFRESH, method="POST", status=200, content_type="application/json",
                        body=json.dumps({"token": "a" * 20, "refreshToken": "r" * 30}), cut=10, repeat=1)
    lane.serve_once(harness.PANEL_PATH, page("""
        await zpost({svc: 1, page: location.href, state: await zcall("zelto_signin_state", {})});"""))
    sh = lane.shell(root, "shell", signin_dir=sd)
    r = fk.wait_post(lane, lambda r: r.get("svc"), sh=sh)
    check_eq(signinkit.start_lines(sh), ["start: own sign-in (offline)"], "the start line")
    check_eq((r["page"], r["state"]), (harness.PANEL_URL, {"ok": {"signed_in": True}}), "page and state")
    check_eq(lane.keyring.secrets(), [text], "the record")
    fk.kill_now(sh)


def service_cut_download(lane, root):
    """The platform cuts a catalogue download in the middle; the next one
    installs."""
    tmp = os.path.join(root, "tmp")
    data = program(200 * 1024, "cut")
    name = "Zelto-Cut.AppImage"
    lane.platform.route(APP, "/files/" + name, body=data, content_type="application/octet-stream",
                        cut=70 * 1024, repeat=1)
    lane.platform.route(APP, "/files/Zelto-Next.AppImage", body=data, content_type="application/octet-stream")
    lane.serve_once(STORE_PATH, """<!doctype html><meta charset=utf-8><script>
        var replies = [];
        addEventListener('message', function (e) {
          if (!e.data || e.data.zeltoTolvanReply !== 1 || e.data.op !== 'state') return;
          replies.push([e.data.key, e.data.state]);
          if (e.data.key === 'b' && /^(installed|failed)$/.test(e.data.state))
            fetch('/__result', {method: 'POST', body: JSON.stringify({svc: 1, replies: replies})});
        });
        postMessage({zeltoTolvan: 1, op: 'install', key: 'a', url: '/files/%s'}, '*');
        postMessage({zeltoTolvan: 1, op: 'install', key: 'b', url: '/files/Zelto-Next.AppImage'}, '*');
        </script>""" % name)
    sh = lane.shell(root, "shell", args=[STORE_URL], env={"TMPDIR": tmp})
    r = fk.wait_post(lane, lambda r: r.get("svc"), sh=sh)
    states = [tuple(x) for x in r["replies"]]
    check_eq([s for k, s in states if k == "a"][-1], "failed", "the cut download")
    check_eq([s for k, s in states if k == "b"][-1], "installed", "the next download")
    check(fk.read_bytes(os.path.join(root, "home", "Applications", "Zelto-Next.AppImage")) == data, "the installed bytes")
    harness.wait_until(lambda: os.listdir(os.path.join(tmp, "zelto-tolvan")) == [], timeout=10,
                       what="the download folder to empty")
    fk.kill_now(sh)


SERVICE_CASES = [("keyring dies: share", service_keyring_share),
                 ("keyring dies: sign-out", service_keyring_forget),
                 ("keyring dies: command-line sign-out", service_keyring_cli),
                 ("keyring dies: hand-off", service_keyring_handoff),
                 ("cut reply: share", service_cut_share), ("dropped reply: mint", service_drop_mint),
                 ("cut reply: hand-off", service_cut_refresh), ("cut reply: download", service_cut_download)]


# ---- the campaign ----------------------------------------------------------------

def main():
    harness.require_session()
    harness.shell_binary()
    only = os.environ.get("ZELTO_FAULTS_ONLY")
    kills = [("kill/%s#%02d" % (op, i), make(p)) for op, make, pts in OPERATIONS for i, p in enumerate(pts)]
    # The long cases first, so that the lanes end at about the same time.
    cases = [("service/" + n, f) for n, f in SERVICE_CASES[:1]]
    cases += [c for c in kills if c[0].startswith("kill/catalogue")]
    cases += [("service/" + n, f) for n, f in SERVICE_CASES[1:]]
    cases += [c for c in kills if not c[0].startswith("kill/catalogue")]
    cases += [("disk/" + n, f) for n, f in DISK_CASES]
    if only:
        cases = [c for c in cases if only in c[0]]
    lanes = int(os.environ.get("ZELTO_FAULTS_LANES", "5"))
    top = tempfile.mkdtemp(prefix="zelto-faults-")
    t0 = time.monotonic()
    try:
        results, notes = fk.run_lanes(cases, lanes, top)
    finally:
        for m in fk.mounts_under(top):
            subprocess.run(["umount", "-l", m], capture_output=True)
        shutil.rmtree(top, ignore_errors=True)
    failed = [(n, e) for n, e in results.items() if e]
    for n, e in sorted(failed):
        print("FAILED %s: %s" % (n, e))
    print("campaign took %.0f s on %d lanes" % (time.monotonic() - t0, lanes))

    def figure(prefix):
        names = [n for n, _ in cases if n.startswith(prefix)]
        return sum(1 for n in names if results.get(n) is None), len(names)
    # What the kills left, so that a schedule that misses the operation shows.
    for op, _, _ in OPERATIONS:
        seen = {}
        for n, v in notes.items():
            if n.startswith("kill/%s#" % op) and v:
                for word in v.split():
                    seen[word] = seen.get(word, 0) + 1
        if seen:
            print("after the kills (%s): %s" % (op, ", ".join("%s %d" % kv for kv in sorted(seen.items()))))
    for op, _, _ in OPERATIONS:
        ok, n = figure("kill/%s#" % op)
        if n:
            print("kills survived (%s): %d/%d" % (op, ok, n))
    ok, n = figure("disk/")
    print("full-disk cases: %d/%d" % (ok, n))
    ok, n = figure("service/")
    print("service faults: %d/%d" % (ok, n))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
