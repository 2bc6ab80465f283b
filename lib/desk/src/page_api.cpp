// The page API, injected into the top frame of every document at document
// start. The invoke key lives only in this script's closure: iframes can post
// to the same message handler, but they never get this script, and a page
// global would hand the key to any frame that can read the top window.
// Everything the calls rely on is captured before the page's own scripts
// run, so a page that later replaces JSON, Promise or the message handler
// cannot read the key or forge an answer. The key is concatenated into the
// message text (never put in an object), so no toJSON hook ever sees it.
#include <string>

#include <nlohmann/json.hpp>

#include "impl.h"

namespace desk {

namespace {

constexpr char script_head[] = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  var mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelto_ipc;
  if (!mh) return;
  var KEY = ")JS";

constexpr char script_label[] = R"JS(";
  var LABEL = )JS";

constexpr char script_tail[] = R"JS(;
  var post = Function.prototype.bind.call(mh.postMessage, mh);
  var stringify = JSON.stringify, parse = JSON.parse;
  var P = Promise, then = Promise.prototype.then;
  var isView = ArrayBuffer.isView, AB = ArrayBuffer;
  var freeze = Object.freeze, define = Object.defineProperty;
  var toStr = String;

  function message(e) { return toStr(e && e.message !== undefined ? e.message : e); }

  function invoke(cmd, args) {
    return new P(function (resolve, reject) {
      var name, body;
      try {
        name = toStr(cmd);
        if (args instanceof AB || isView(args)) {
          body = '"r":true';
        } else {
          var text = (args === undefined || args === null) ? '{}' : stringify(args);
          if (typeof text !== 'string') text = '{}';
          body = '"a":' + text;
        }
      } catch (e) { reject(message(e)); return; }
      var sent;
      try {
        sent = post('{"k":"' + KEY + '","c":' + stringify(name) + ',' + body + '}');
      } catch (e) { reject(message(e)); return; }
      then.call(sent, function (reply) {
        var r = null;
        try { r = typeof reply === 'string' ? parse(reply) : null; } catch (e) { r = null; }
        if (r === null || typeof r !== 'object') reject('command ' + name + ' was dropped');
        else if (r.ok === true) resolve(r.value);
        else reject(toStr(r.error));
      }, function (e) { reject(message(e)); });
    });
  }

  var listeners = {};
  var nextId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') return P.reject('event handler must be a function');
    var id = nextId++;
    listeners[id] = { event: toStr(event), handler: handler };
    return then.call(invoke('plugin:event|listen', { event: event, handler: id }), function () {
      return function unlisten() {
        if (!listeners[id]) return;
        delete listeners[id];
        invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    }, function (e) { delete listeners[id]; throw e; });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  // Called by the native side with the event's name and JSON payload.
  function dispatch(event, payload) {
    for (var id in listeners) {
      var l = listeners[id];
      if (l && l.event === event) {
        try { l.handler({ name: event, payload: payload }); } catch (e) { console.error(e); }
      }
    }
  }

  // Window functions: each is one framework window command through invoke,
  // so the access table judges them exactly as it judges the command. A
  // handle made by label names that window; the current one names none, and
  // the command acts on the caller's window.
  function windowHandle(label, own) {
    function call(cmd, args) {
      var a = args || {};
      if (!own) a.label = label;
      return invoke('plugin:window|' + cmd, a);
    }
    function value(cmd) { return function (v) { return call(cmd, { value: v }); }; }
    function plain(cmd) { return function () { return call(cmd); }; }
    return freeze({
      label: label,
      innerSize: plain('inner_size'), outerSize: plain('outer_size'), setSize: value('set_size'),
      innerPosition: plain('inner_position'), outerPosition: plain('outer_position'),
      setPosition: value('set_position'),
      title: plain('title'), setTitle: value('set_title'),
      isMaximized: plain('is_maximized'), maximize: plain('maximize'), unmaximize: plain('unmaximize'),
      toggleMaximize: plain('internal_toggle_maximize'),
      isMinimized: plain('is_minimized'), minimize: plain('minimize'),
      isVisible: plain('is_visible'), show: plain('show'), hide: plain('hide'),
      isFocused: plain('is_focused'), setFocus: plain('set_focus'),
      close: plain('close')
    });
  }
  var current = windowHandle(LABEL, true);
  var windows = freeze({
    current: function () { return current; },
    get: function (label) { return windowHandle(toStr(label), false); }
  });

  define(window, '__ZELTO_SHELL__', {
    value: freeze({ core: freeze({ invoke: invoke }), event: freeze({ listen: listen, emit: emit }),
                    window: windows }),
    writable: false, configurable: false, enumerable: false
  });
  define(window, '__ZELTO_SHELL_INTERNAL__', {
    value: freeze({ invoke: invoke, dispatch_event: dispatch }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

}  // namespace

std::string page_api_script(const std::string& key, const std::string& label) {
  // The label as a JSON string is a script string literal.
  std::string quoted = nlohmann::json(label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string s;
  s.reserve(sizeof script_head + key.size() + sizeof script_label + quoted.size() + sizeof script_tail);
  s.append(script_head).append(key).append(script_label).append(quoted).append(script_tail);
  return s;
}

}  // namespace desk
