// The page script of every shell window: runs at the start of each document
// in the window's top frame, after the prefix lines that set __ZL_PANEL_URL
// (and, in the main window, __ZL_BOOT_LANG). Three independent sections
// (speech bridge, scope guard, install bridge); one that returns early never
// stops the next. @ZELTO_DOMAIN@ is the platform's domain, filled in by the
// build.

// Speech bridge. Answers the panel's "zelto.tts.*" window messages
// through the shell's speech commands, so the panel speaks through the
// desktop's speech engine without knowing it.
(function () {
  'use strict';
  if (window.__ZELTO_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__ZELTO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__ZELTO_DESKTOP__ = true;

  var DOMAIN = '@ZELTO_DOMAIN@';
  var MAX_TEXT = 400;
  var probed = false;
  var available = false;

  function trusted(origin) {
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    return host === DOMAIN || host.slice(-(DOMAIN.length + 1)) === '.' + DOMAIN ||
        host === 'localhost' || host === '127.0.0.1';
  }

  // Calls a shell command; undefined when there is no shell to call.
  function invoke(cmd, args) {
    var api = window.__ZELTO_SHELL__;
    try {
      if (api && api.core && typeof api.core.invoke === 'function') {
        var p = api.core.invoke(cmd, args);
        // Results are not reported back; keep refusals out of the console.
        if (p && typeof p.then === 'function') p.then(null, function () {});
        return p;
      }
    } catch (e) {}
    return undefined;
  }

  // Whether native speech works, asked once per document. A question that
  // arrives while the first is unanswered gets the current answer (false).
  function probe() {
    if (probed) return Promise.resolve(available);
    probed = true;
    var p = invoke('tts_available', {});
    if (!p || typeof p.then !== 'function') {
      available = false;
      return Promise.resolve(false);
    }
    return p.then(function (v) {
      available = !!v;
      return available;
    }, function () {
      available = false;
      return false;
    });
  }

  // The first 400 UTF-16 units, one fewer when the last would be the first
  // half of a surrogate pair: a lone half is not valid text to send on (the
  // shell refuses the whole call). Lone halves the page sent itself become
  // U+FFFD for the same reason.
  function cut(text) {
    var n = MAX_TEXT;
    if (text.length > n) {
      var last = text.charCodeAt(n - 1);
      if (last >= 0xD800 && last <= 0xDBFF) n -= 1;
      text = text.slice(0, n);
    }
    return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  }

  window.addEventListener('message', function (ev) {
    try {
      var d = ev.data;
      if (!d || typeof d.type !== 'string' || d.type.indexOf('zelto.tts.') !== 0) return;
      if (!trusted(ev.origin)) return;
      if (d.type === 'zelto.tts.speak') {
        var text = typeof d.text === 'string' ? cut(d.text).trim() : '';
        if (!text) return;
        var lang = typeof d.lang === 'string' ? d.lang : 'fa-IR';
        var rate = (typeof d.rate === 'number' && d.rate > 0 && d.rate <= 2) ? d.rate : 1.0;
        probe().then(function (ok) {
          if (ok) invoke('tts_speak', {text: text, lang: lang, rate: rate});
        });
      } else if (d.type === 'zelto.tts.stop') {
        if (available) invoke('tts_stop', {});
      } else if (d.type === 'zelto.tts.ping') {
        var source = ev.source || window;
        var origin = ev.origin === 'null' ? '*' : ev.origin;
        probe().then(function (ok) {
          if (!ok) return;
          try {
            source.postMessage({type: 'zelto.tts.pong'}, origin);
          } catch (e) {}
        });
      }
    } catch (e) {}
  });
})();

// Scope guard. When the top frame lands on the launcher entry page of
// its own host (or on a page that entry page led to), it goes back to the
// window's start address, at most three times in a row.
(function () {
  'use strict';
  if (window.__ZL_SCOPE_GUARD__) return;
  window.__ZL_SCOPE_GUARD__ = true;

  var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'zelto_sso', 'signin', 'login', 'ticket'];
  var ENTRY_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
  var BOUNCE_KEY = 'zelto.scope.bounce';
  var BOUNCE_LIMIT = 3;
  var BOUNCE_WINDOW_MS = 15000;
  var FALLBACK_LIMIT = 2;

  // The address to go back to, or '' to leave the window alone.
  function scopeTarget(start, here, referrer) {
    var s, h;
    try {
      s = new URL(start);
      h = new URL(here);
    } catch (e) {
      return '';
    }
    if (h.origin !== s.origin) return '';
    var m = /^\/app\/([^\/]+)/.exec(s.pathname);
    if (!m) return '';
    var own = '/app/' + m[1];
    if (own === '/app/browser') return '';
    if (h.pathname === own || h.pathname.indexOf(own + '/') === 0) return '';
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (h.searchParams.has(KEEP_PARAMS[i])) return '';
    }
    if (ENTRY_PATHS.indexOf(h.pathname) >= 0) return s.href;
    if (referrer) {
      try {
        var r = new URL(referrer);
        if (r.origin === s.origin && ENTRY_PATHS.indexOf(r.pathname) >= 0) return s.href;
      } catch (e) {}
    }
    return '';
  }
  window.__zlScopeTarget = scopeTarget;

  try {
    if (window.top !== window) return;
    var start = window.__ZL_PANEL_URL;
    if (typeof start !== 'string' || !start) return;
    var here = String(window.location.href);
    var referrer = '';
    try {
      referrer = document.referrer || '';
    } catch (e) {}
    var dest = scopeTarget(start, here, referrer);
    if (!dest) return;

    var go = null;
    try {
      var n = 0;
      var raw = window.sessionStorage.getItem(BOUNCE_KEY);
      if (raw !== null) {
        var rec = JSON.parse(raw);
        if (rec && typeof rec === 'object' && typeof rec.t === 'number' &&
            Date.now() - rec.t < BOUNCE_WINDOW_MS && typeof rec.n === 'number') {
          n = rec.n | 0;
        }
      }
      if (n >= BOUNCE_LIMIT) return;
      window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({n: n + 1, t: Date.now()}));
      go = dest;
    } catch (e) {
      // No usable session storage: count in the address instead.
      var seen = /[?&]zlb=(\d+)/.exec(here);
      var count = seen ? parseInt(seen[1], 10) : 0;
      if (count >= FALLBACK_LIMIT) return;
      var u = new URL(dest);
      u.searchParams.set('zlb', String(count + 1));
      go = u.href;
    }
    window.location.replace(go);
  } catch (e) {}
})();

// Install bridge of the app catalogue. In catalogue pages it answers
// "zeltoTolvan" window messages: it downloads a program with the page's
// credentials, streams it to the shell in base64 chunks, installs, lists and
// launches. One install job runs at a time per document, in arrival order:
// the shell has one catalogue download slot.
(function () {
  'use strict';
  if (!/^\/app\/tolvan-desktop(\/|$)/.test(window.location.pathname)) return;
  if (window.top !== window) return;
  if (!window.__ZELTO_SHELL__ && !window.__ZELTO_SHELL_INTERNAL__) return;

  var DOMAIN = '@ZELTO_DOMAIN@';
  var BATCH = 2097152;
  var PROGRESS_MS = 500;
  var SIZE_SLACK = 4096;
  var SLICE = 32768;
  var ZELTO_ADDRESS = new RegExp('^https://([a-z0-9-]+\\.)*' + DOMAIN.replace(/[.]/g, '\\.') + '/', 'i');

  var origin = window.location.origin;
  // No prototype: a key such as "__proto__" or "constructor" is just a key.
  var jobs = Object.create(null);
  var queue = Promise.resolve();

  function call(cmd, args) {
    var api = window.__ZELTO_SHELL__;
    var internal = window.__ZELTO_SHELL_INTERNAL__;
    try {
      if (api && api.core && typeof api.core.invoke === 'function') {
        return Promise.resolve(api.core.invoke(cmd, args));
      }
      if (internal && typeof internal.invoke === 'function') {
        return Promise.resolve(internal.invoke(cmd, args));
      }
    } catch (e) {
      return Promise.reject(e);
    }
    return Promise.reject(new Error('no shell'));
  }

  function reply(op, rest) {
    var msg = {zeltoTolvanReply: 1, op: op};
    for (var k in rest) msg[k] = rest[k];
    try {
      window.postMessage(msg, origin);
    } catch (e) {}
  }

  function state(key, st, extra) {
    var rest = {key: key, state: st};
    for (var k in extra) rest[k] = extra[k];
    reply('state', rest);
  }

  // A member as text, as a page object's property name would be. A value
  // whose own conversion fails (an object whose toString is no function)
  // still gets one, so the request is answered.
  function text(v) {
    try {
      return String(v);
    } catch (e) {
      return Object.prototype.toString.call(v);
    }
  }

  function reason(err) {
    if (err && typeof err === 'object' && 'message' in err) return String(err.message);
    return String(err);
  }

  function errorText(err) {
    if (err && typeof err === 'object' && 'message' in err) return err.name + ': ' + err.message;
    return String(err);
  }

  function toBase64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += SLICE) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE)));
    }
    return btoa(parts.join(''));
  }

  function join(pieces, length) {
    var out = new Uint8Array(length);
    var at = 0;
    for (var i = 0; i < pieces.length; i++) {
      out.set(pieces[i], at);
      at += pieces[i].length;
    }
    return out;
  }

  function runJob(job) {
    var key = job.key;
    var received = 0;
    var total = 0;
    var reader = null;
    var batch = [];
    var batchLen = 0;
    var intervalStart = 0;
    var intervalReceived = 0;

    function fail(err) {
      var cancelled = job.cancelled;
      if (jobs[key] === job) delete jobs[key];
      call('zelto_tolvan_cancel', {}).then(null, function () {});
      state(key, cancelled ? 'cancelled' : 'failed', {reason: reason(err)});
    }

    function sendBatch() {
      if (!batchLen) return Promise.resolve();
      var data = toBase64(join(batch, batchLen));
      batch = [];
      batchLen = 0;
      return call('zelto_tolvan_chunk', {data: data});
    }

    function pump() {
      return reader.read().then(function (r) {
        if (job.cancelled) throw new Error('cancelled');
        if (r.done) return sendBatch();
        batch.push(r.value);
        batchLen += r.value.length;
        received += r.value.length;
        var now = Date.now();
        if (now - intervalStart >= PROGRESS_MS) {
          var rate = (received - intervalReceived) * 1000 / (now - intervalStart);
          intervalStart = now;
          intervalReceived = received;
          reply('progress', {key: key, received: received, total: total, rate: rate});
        }
        if (batchLen >= BATCH) return sendBatch().then(pump);
        return pump();
      });
    }

    return new Promise(function (resolve) {
      if (job.cancelled) throw new Error('cancelled');
      var base = job.url.split('?')[0];
      var segment = base.slice(base.lastIndexOf('/') + 1);
      var filename = segment ? decodeURIComponent(segment) : key + '.exe';
      state(key, 'downloading', {});
      var init = {credentials: 'include'};
      if (job.abort) init.signal = job.abort.signal;
      resolve(fetch(job.url, init).then(function (res) {
        if (!res.ok || !res.body) throw new Error('download ' + res.status);
        var length = Number(res.headers.get('Content-Length'));
        total = length ? length : (job.size ? job.size : 0);
        intervalStart = Date.now();
        intervalReceived = 0;
        return call('zelto_tolvan_begin', {filename: filename, total: total || null}).then(function () {
          reader = res.body.getReader();
          return pump();
        });
      }).then(function () {
        reply('progress', {key: key, received: received, total: total || received, rate: 0});
        state(key, 'verifying', {});
        if (job.size && Math.abs(received - job.size) > SIZE_SLACK) {
          throw new Error('size differs from the catalogue');
        }
        state(key, 'installing', {});
        return call('zelto_tolvan_install', {kind: job.kind || null});
      }).then(function (answer) {
        if (jobs[key] === job) delete jobs[key];
        if (answer && answer.exit === 0) {
          state(key, 'installed', {path: answer.path || ''});
        } else {
          var code = (answer && typeof answer === 'object') ? answer.exit : '?';
          state(key, 'failed', {reason: 'installer exit ' + code});
        }
      }));
    }).then(null, fail);
  }

  function install(d) {
    var key = text(d.key);
    var url = d.url ? text(d.url) : '';
    try {
      url = new URL(url, window.location.href).href;
    } catch (e) {}
    if (!ZELTO_ADDRESS.test(url)) {
      state(key, 'failed', {reason: 'not a Zelto address'});
      return;
    }
    var job = {key: key, url: url, size: d.size, kind: d.kind, cancelled: false, abort: null};
    try {
      job.abort = new AbortController();
    } catch (e) {}
    jobs[key] = job;
    // A job that ends in any way lets the next one start.
    queue = queue.then(function () {
      return runJob(job);
    }).then(null, function () {});
  }

  window.addEventListener('message', function (ev) {
    try {
      var d = ev.data;
      if (ev.source !== window || !d || d.zeltoTolvan !== 1) return;
      if (d.op === 'hello') {
        reply('hello', {ok: true});
      } else if (d.op === 'installed') {
        call('zelto_tolvan_installed', {}).then(function (apps) {
          reply('installed', {id: d.id, apps: apps || []});
        }, function () {
          reply('installed', {id: d.id, apps: []});
        });
      } else if (d.op === 'launch') {
        call('zelto_tolvan_launch', {path: d.path ? text(d.path) : ''}).then(function () {
          reply('launched', {id: d.id});
        }, function (err) {
          reply('launched', {id: d.id, error: errorText(err)});
        });
      } else if (d.op === 'cancel') {
        var job = jobs[text(d.key)];
        if (!job) return;
        job.cancelled = true;
        try {
          if (job.abort) job.abort.abort();
        } catch (e) {}
      } else if (d.op === 'install') {
        install(d);
      }
    } catch (e) {}
  });

  reply('hello', {ok: true});
})();
