/*
 * Builds the JavaScript that forms the page's end of the bridge and publishes it as one frozen
 * object. A call is posted with the secret, and the JSON text that comes back settles its promise:
 * value when ok is true, otherwise a throw of error. Quiet calls gather in an array that a
 * microtask posts as one message; without a quiet channel they fall back to ordinary calls.
 * Handlers stay in a Map on the page and only their numeric ids cross to native code. Incoming
 * batches join one queue, which drain empties in order.
 */
#include "framework/bridge.h"

namespace velnor::fw {

// Runs at document start in the top frame, before any page script. The secret and the message
// handler are captured here, so later page code (or a frame of another origin) cannot reach them.
std::string Bridge::page_script() const {
    // The secret is spliced into a string literal unescaped, so it must hold no quote, backslash
    // or line break; hex digits meet that. plain converts only top-level argument values, so a
    // Uint8Array of 1 and 2 crosses as [1,2] but one nested deeper does not. listen stores the
    // handler before it calls native code, so no event can arrive ahead of it, and removes it if
    // refused. draining stays true between slices, so a new batch only appends and order holds.
    // Handled slots are cut off once they pass 4096 and half the queue: head 6000 of 10000 leaves
    // 4000.
    return R"JS((function () {
  'use strict';
  if (window.top !== window || window.__VELNOR_SHELL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.velnor;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  // Calls whose answer nobody reads (a socket's frames) go without one: no reply crosses back.
  var quiet = handlers.velnorQuiet;
  var postQuiet = quiet ? quiet.postMessage.bind(quiet) : null;
  var secret = ")JS" +
           secret_ + R"JS(";
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var listeners = new Map();
  var nextId = 1;
  function plain(v) {
    if (v instanceof ArrayBuffer) return Array.from(new Uint8Array(v));
    if (ArrayBuffer.isView(v)) return Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    return v;
  }
  function invoke(cmd, args) {
    var a = {};
    if (args !== undefined && args !== null) {
      if (typeof args !== 'object' || Array.isArray(args)) a = args;
      else Object.keys(args).forEach(function (k) { a[k] = plain(args[k]); });
    }
    return post({ secret: secret, cmd: String(cmd), args: a }).then(function (text) {
      var r = parse(text);
      if (r.ok) return r.value;
      throw r.error;
    });
  }
  // Quiet calls made in one task cross together, in order, as one message.
  var quietBatch = [];
  function flushQuiet() {
    var batch = quietBatch;
    quietBatch = [];
    postQuiet(stringify({ secret: secret, batch: batch }));
  }
  function invokeQuiet(cmd, args) {
    if (!postQuiet) { invoke(cmd, args).catch(function (e) { console.error(e); }); return; }
    var a = {};
    if (args !== undefined && args !== null && typeof args === 'object' && !Array.isArray(args))
      Object.keys(args).forEach(function (k) { a[k] = plain(args[k]); });
    if (!quietBatch.length) queueMicrotask(flushQuiet);
    quietBatch.push({ cmd: String(cmd), args: a });
  }
  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }
  function listen(event, handler) {
    var id = nextId++;
    listeners.set(id, { event: String(event), handler: handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(function () {
      return function () { return unlisten(event, id); };
    }, function (e) { listeners.delete(id); throw e; });
  }
  function dispatch(event, payload) {
    listeners.forEach(function (l, id) {
      if (l.event !== event) return;
      try { l.handler({ event: event, id: id, payload: payload }); }
      catch (e) { console.error(e); }
    });
  }
  // Events from the native side come as JSON lists of [event, payload]. They are handled in
  // order, in slices of about 5 ms with the page's own tasks (timers, input, painting) between
  // slices, so a large backlog never holds the page for long.
  var clock = window.performance;
  var now = clock.now.bind(clock);
  var later = window.setTimeout.bind(window);
  var queue = [];
  var head = 0;
  var draining = false;
  function drain() {
    var end = now() + 5;
    while (head < queue.length) {
      var e = queue[head];
      queue[head++] = undefined;
      dispatch(e[0], e[1]);
      if (head < queue.length && now() > end) { later(drain, 0); return; }
    }
    queue = [];
    head = 0;
    draining = false;
  }
  function dispatchBatch(text) {
    var list = parse(text);
    if (head > 4096 && head * 2 > queue.length) { queue = queue.slice(head); head = 0; }
    for (var i = 0; i < list.length; i++) queue.push(list[i]);
    if (!draining) { draining = true; drain(); }
  }
  Object.defineProperty(window, '__VELNOR_SHELL__', {
    value: Object.freeze({ invoke: invoke, invokeQuiet: invokeQuiet, listen: listen, unlisten: unlisten, __dispatch: dispatch, __dispatchBatch: dispatchBatch }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";
}

}  // namespace velnor::fw
