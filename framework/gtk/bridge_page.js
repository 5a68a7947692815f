// The page side of the IPC channel: window.__SHELL__, injected at document start into the
// top frame of every web view, right after the native end (bridge.js), before any script of
// the page.
//
//   __SHELL__.core.invoke(cmd, args) -> Promise: resolves with the command's JSON value,
//       rejects with the error text itself (a string). `args` is an object (sent as JSON) or
//       an ArrayBuffer / typed array (sent as raw bytes).
//   __SHELL__.event.listen(name, handler) -> Promise of an unlisten function; the handler
//       receives {event, id, payload}.
//   __SHELL__.event.emit(name, payload), __SHELL__.event.emit_to(target, name, payload)
//
// Calls are handed to the native end as events on a detached node that only the two halves
// hold; an event's detail reaches the other world as a structured copy. Everything used here is taken at document start, so a page that replaces globals or
// prototypes later (JSON, fetch, ArrayBuffer, Promise, CustomEvent...) changes nothing that
// is sent. The native side judges a call by the calling document's origin, which the native
// end reads in its own world; nothing here is trusted.
(function () {
  'use strict';
  if (window.__SHELL__) return;

  var call = Function.prototype.call;
  var uncurry = function (fn) { return call.bind(fn); };
  var stringify = JSON.stringify, parse = JSON.parse;
  var freeze = Object.freeze, create = Object.create, defineProperty = Object.defineProperty;
  var getOwn = Object.getOwnPropertyDescriptor;
  var PromiseCtor = Promise;
  var then = uncurry(Promise.prototype.then);
  var reject = Promise.reject.bind(Promise);
  var CustomEventCtor = CustomEvent;
  var detailOf = uncurry(getOwn(CustomEvent.prototype, 'detail').get);
  var dispatch = uncurry(EventTarget.prototype.dispatchEvent);
  var listenOn = uncurry(EventTarget.prototype.addEventListener);
  var byteLengthOf = uncurry(getOwn(ArrayBuffer.prototype, 'byteLength').get);
  var isView = ArrayBuffer.isView;
  var indexOf = uncurry(String.prototype.indexOf);
  var slice = uncurry(String.prototype.slice);
  var charAt = uncurry(String.prototype.charAt);
  var toNumber = Number;
  var toText = String;
  var later = setTimeout;

  var node = document.createElement('span');
  var pending = create(null);
  var nextCall = 1;

  function isBuffer(value) {
    try { byteLengthOf(value); return true; } catch (e) { return false; }
  }

  var getPrototypeOf = Object.getPrototypeOf;
  var ObjectPrototype = Object.prototype, ArrayPrototype = Array.prototype;
  // Bytes: an ArrayBuffer or a view of one, told by the engine's own brand checks (a plain
  // object or array is none, and is not put to the check).
  function isBytes(value) {
    if (value === null || typeof value !== 'object') return false;
    var proto = getPrototypeOf(value);
    if (proto === ObjectPrototype || proto === ArrayPrototype) return false;
    return isView(value) || isBuffer(value);
  }

  function invoke(cmd, args) {
    var body;
    if (isBytes(args)) {
      body = args;
    } else {
      try {
        body = stringify(args === undefined ? {} : args);
      } catch (e) {
        return reject('arguments cannot be sent: ' + toText(e && e.message || e));
      }
      if (body === undefined) body = '';
    }
    var id = nextCall++;
    var p = new PromiseCtor(function (resolve, fail) { pending[id] = [resolve, fail]; });
    cmd = toText(cmd);
    // A string crosses to the other world faster than an object does; a long body goes on
    // its own, after its call's head, so that it is not copied into one string with it.
    if (typeof body !== 'string' || indexOf(cmd, '\n') >= 0) {
      dispatch(node, new CustomEventCtor('c', { detail: freeze({ i: id, c: cmd, b: body }) }));
    } else if (body.length > 65536) {
      dispatch(node, new CustomEventCtor('h', { detail: id + '\n' + cmd }));
      dispatch(node, new CustomEventCtor('b', { detail: body }));
    } else {
      dispatch(node, new CustomEventCtor('c', { detail: id + '\n' + cmd + '\n' + body }));
    }
    return p;
  }

  listenOn(node, 'r', function (e) {
    var text = detailOf(e);
    if (typeof text !== 'string') return;
    var colon = indexOf(text, ':');
    var id = toNumber(slice(text, 0, colon));
    var entry = pending[id];
    if (!entry) return;
    delete pending[id];
    var ok = charAt(text, colon + 1) === '1';
    var json = slice(text, colon + 2);
    var value;
    try { value = json === '' ? null : parse(json); } catch (x) { value = json; }
    if (ok) entry[0](value);
    else entry[1](typeof value === 'string' ? value : stringify(value));
  });

  var handlers = create(null);
  var nextId = 1;

  function listen(name, handler) {
    if (typeof handler !== 'function') return reject('handler must be a function');
    var id = nextId++;
    handlers[id] = handler;
    return then(invoke('plugin:event|listen', { event: name, handler: id }), function () {
      return function unlisten() {
        delete handlers[id];
        return invoke('plugin:event|unlisten', { event: name, eventId: id });
      };
    }, function (e) {
      delete handlers[id];
      throw e;
    });
  }

  listenOn(node, 'd', function (e) {
    var text = detailOf(e);
    if (typeof text !== 'string') return;
    var ev;
    try { ev = parse(text); } catch (x) { return; }
    var ids = ev.ids;
    for (var i = 0; i < ids.length; i++) {
      var h = handlers[ids[i]];
      if (!h) continue;
      try {
        h({ event: ev.event, id: ids[i], payload: ev.payload });
      } catch (x) {
        later(function () { throw x; }, 0);
      }
    }
  });

  // Shows the native end the node to listen on (it takes the first announcement only): a
  // node does not cross between script worlds as an event's detail, but as its target it does.
  // The two halves start in either order: the native end asks for an announcement when it
  // starts, and marks the node once it has taken it.
  var unlistenOn = uncurry(EventTarget.prototype.removeEventListener);
  var hasAttribute = uncurry(Element.prototype.hasAttribute);
  function announce() {
    var root = document.documentElement || document;
    root.appendChild(node);
    dispatch(node, new CustomEventCtor('__fw_bridge', { bubbles: true }));
    root.removeChild(node);
    if (hasAttribute(node, 'data-fw')) unlistenOn(document, '__fw_bridge_ready', announce, true);
  }
  listenOn(document, '__fw_bridge_ready', announce, true);
  announce();

  var shell = freeze({
    core: freeze({ invoke: invoke }),
    event: freeze({
      listen: listen,
      emit: function (name, payload) {
        return invoke('plugin:event|emit', { event: name, payload: payload === undefined ? null : payload });
      },
      emit_to: function (target, name, payload) {
        return invoke('plugin:event|emit_to',
                      { target: target, event: name, payload: payload === undefined ? null : payload });
      }
    })
  });
  defineProperty(window, '__SHELL__', { value: shell, writable: false, configurable: false, enumerable: false });
})();
