"""Page scripts shared by the framework's end-to-end tests."""

# zprobe(): what the page API answers on this page. Rejections are plain
# strings, so {ok:false, error} carries the bridge's text.
PROBE_JS = r"""
window.zcall = async function (cmd, args) {
  try { return {ok: true, value: await window.__ZELTO_SHELL__.core.invoke(cmd, args || {})}; }
  catch (e) { return {ok: false, error: e}; }
};
window.zprobe = async function () {
  var api = window.__ZELTO_SHELL__;
  var out = {where: location.href, api: typeof api,
             internal: typeof (window.__ZELTO_SHELL_INTERNAL__ && window.__ZELTO_SHELL_INTERNAL__.invoke),
             prefix: window.__ZL_PANEL_URL, lang: window.__ZL_BOOT_LANG};
  if (typeof api === 'object') {
    out.version = await zcall('plugin:app|version');
    out.name = await zcall('plugin:app|name');
    out.identifier = await zcall('plugin:app|identifier');
    out.unknown = await zcall('zelto_nope');
    out.vemba = await zcall('vemba_devtools');
    out.set_size = await zcall('plugin:window|set_size', {width: 1, height: 1});
  }
  return out;
};
"""

# An iframe that tries to reach native code around the page API: it posts
# to the message handler itself, with a guessed key and without one.
FRAME_HTML = r"""<script>
(async function () {
  var r = {kind: 'frame', frame: location.host, api: typeof window.__ZELTO_SHELL__,
           internal: typeof window.__ZELTO_SHELL_INTERNAL__, prefix: typeof window.__ZL_PANEL_URL};
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelto_ipc;
  r.handler = typeof h;
  if (h) {
    var msg = {c: 'plugin:app|version', a: {}};
    r.nokey = await h.postMessage(JSON.stringify(msg));
    msg.k = '0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef';
    r.guess = await h.postMessage(JSON.stringify(msg));
    r.object = await h.postMessage(msg);
    // Deep enough to overflow a recursive JSON reader.
    r.deep = await h.postMessage('['.repeat(200000) + ']'.repeat(200000));
  }
  await zpost(r);
})();
</script>"""
