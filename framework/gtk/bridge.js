// The page side of the IPC channel: window.__SHELL__, injected at document start into the
// top frame of every web view.
//
//   __SHELL__.core.invoke(cmd, args) -> Promise: resolves with the command's JSON value,
//       rejects with the error text itself (a string). `args` is an object (sent as JSON) or
//       an ArrayBuffer / typed array (sent as raw bytes).
//   __SHELL__.event.listen(name, handler) -> Promise of an unlisten function; the handler
//       receives {event, id, payload}.
//   __SHELL__.event.emit(name, payload), __SHELL__.event.emit_to(target, name, payload)
//
// Each call is one POST to ipc://localhost/<command>. The native side judges the call by the
// Origin the engine attaches for the calling frame, so nothing here is trusted.
(function () {
  'use strict';
  if (window.__SHELL__) return;

  var IPC = 'ipc://localhost/';

  function invoke(cmd, args) {
    var body;
    if (args instanceof ArrayBuffer) {
      body = args;
    } else if (ArrayBuffer.isView(args)) {
      body = args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
    } else {
      try {
        body = JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        return Promise.reject('arguments cannot be sent: ' + String(e && e.message || e));
      }
    }
    // A string body goes as text/plain and a buffer without a type: both stay "simple"
    // requests, so no preflight is needed. The native side tells them apart by the type.
    return fetch(IPC + encodeURIComponent(String(cmd)), { method: 'POST', body: body })
      .then(function (response) {
        return response.text().then(function (text) {
          var value;
          try { value = text === '' ? null : JSON.parse(text); } catch (e) { value = text; }
          if (response.ok) return value;
          throw typeof value === 'string' ? value : JSON.stringify(value);
        });
      }, function (e) {
        throw 'IPC request failed: ' + String(e && e.message || e);
      });
  }

  var handlers = Object.create(null);
  var nextId = 1;

  function listen(name, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    var id = nextId++;
    handlers[id] = handler;
    return invoke('plugin:event|listen', { event: name, handler: id }).then(function () {
      return function unlisten() {
        delete handlers[id];
        return invoke('plugin:event|unlisten', { event: name, eventId: id });
      };
    }, function (e) {
      delete handlers[id];
      throw e;
    });
  }

  function deliver(ev, ids) {
    for (var i = 0; i < ids.length; i++) {
      var h = handlers[ids[i]];
      if (!h) continue;
      try {
        h({ event: ev.event, id: ids[i], payload: ev.payload });
      } catch (e) {
        setTimeout(function () { throw e; }, 0);
      }
    }
  }

  var shell = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({
      listen: listen,
      emit: function (name, payload) {
        return invoke('plugin:event|emit', { event: name, payload: payload === undefined ? null : payload });
      },
      emit_to: function (target, name, payload) {
        return invoke('plugin:event|emit_to',
                      { target: target, event: name, payload: payload === undefined ? null : payload });
      },
      __deliver: deliver
    })
  });
  Object.defineProperty(window, '__SHELL__', { value: shell, writable: false, configurable: false, enumerable: false });
})();
