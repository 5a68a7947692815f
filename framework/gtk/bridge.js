// The native end of the page bridge. It runs at document start in the top frame, in a script
// world of its own that page scripts cannot reach (their globals, prototypes and objects are
// not this world's), and it alone can post to the IPC message handler. The page's
// window.__SHELL__ (bridge_page.js) hands calls over to it on a DOM node that only the two of
// them hold; only strings cross back into the page, never an object of this world.
//
// A call goes to the native side as one script message with reply, a string
//   KIND origin "\n" command "\n" body
// or, for a command that holds a line feed or a long body, an array [KIND, origin, command,
// body].
// KIND is "J" (the body is JSON text) or "B" (raw bytes, as a string of the code points 0 to
// 255: script messages carry no buffers); origin is this document's origin as the engine
// reports it.
// and its reply is "1" + JSON text (resolve) or "0" + JSON text (reject).
// Event deliveries are evaluated in this world by the native side, bound to the document
// that listened by a token that is made here and never leaves this world except in listen
// and unlisten calls.
(function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__fw_ipc;
  if (!handler || window.__fwDeliver) return;
  var post = handler.postMessage.bind(handler);
  var byteLengthOf = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  var isView = ArrayBuffer.isView;
  var apply = Reflect.apply;
  var TypedArray = Object.getPrototypeOf(Uint8Array.prototype);
  var viewBuffer = Object.getOwnPropertyDescriptor(TypedArray, 'buffer').get;
  var viewOffset = Object.getOwnPropertyDescriptor(TypedArray, 'byteOffset').get;
  var viewLength = Object.getOwnPropertyDescriptor(TypedArray, 'byteLength').get;
  var dvBuffer = Object.getOwnPropertyDescriptor(DataView.prototype, 'buffer').get;
  var dvOffset = Object.getOwnPropertyDescriptor(DataView.prototype, 'byteOffset').get;
  var dvLength = Object.getOwnPropertyDescriptor(DataView.prototype, 'byteLength').get;
  var stringify = JSON.stringify, parse = JSON.parse;

  var words = new Uint32Array(4);
  crypto.getRandomValues(words);
  var TOKEN = words[0].toString(36) + '.' + words[1].toString(36) + '.' +
              words[2].toString(36) + '.' + words[3].toString(36);

  var node = null;
  // The commands that add or remove a listener of this document: they carry its token.
  var listeners = Object.create(null);
  listeners['plugin:event|listen'] = listeners['plugin:event|unlisten'] = true;
  listeners['plugin:app|register_listener'] = listeners['plugin:app|remove_listener'] = true;

  function isBuffer(value) {
    try { apply(byteLengthOf, value, []); return true; } catch (e) { return false; }
  }
  // The bytes of an ArrayBuffer or of a view of one, as an ArrayBuffer of this world (an
  // event's detail arrives here as a copy of the page's), or null.
  function bytesOf(value) {
    if (value === null || typeof value !== 'object') return null;
    if (isBuffer(value)) return value;
    if (!isView(value)) return null;
    var b, o, n;
    try {
      b = apply(viewBuffer, value, []); o = apply(viewOffset, value, []); n = apply(viewLength, value, []);
    } catch (e) {
      b = apply(dvBuffer, value, []); o = apply(dvOffset, value, []); n = apply(dvLength, value, []);
    }
    return new Uint8Array(b, o, n).slice().buffer;
  }

  // Bytes as a string of the code points 0 to 255.
  var fromCharCode = String.fromCharCode;
  var join = Array.prototype.join;
  function byteString(buffer) {
    var all = new Uint8Array(buffer), parts = [];
    for (var i = 0; i < all.length; i += 8192) parts.push(apply(fromCharCode, null, all.subarray(i, i + 8192)));
    return apply(join, parts, ['']);
  }

  function reply(id, text) {
    node.dispatchEvent(new CustomEvent('r', { detail: id + ':' + text }));
  }
  function failed(id, text) { reply(id, '0' + stringify(text)); }

  // A call from the page half comes as "c": "id\ncommand\nJSON text" (the common case), or
  // {i: id, c: command, b: JSON text or bytes} when the command holds a line feed or the
  // arguments are bytes; a long JSON text comes as its own event ("b") right after its
  // call's head ("h": "id\ncommand").
  var head = null;
  function onHead(e) { head = e.detail; }
  function onBody(e) {
    var h = head, body = e.detail;
    head = null;
    if (typeof h !== 'string' || typeof body !== 'string') return;
    var cut = h.indexOf('\n');
    if (cut < 0) return;
    send(+h.slice(0, cut), h.slice(cut + 1), body, null);
  }

  function onCall(e) {
    var d = e.detail;
    if (typeof d === 'string') {
      var first = d.indexOf('\n'), second = d.indexOf('\n', first + 1);
      if (first < 0 || second < 0) return;
      send(+d.slice(0, first), d.slice(first + 1, second), d.slice(second + 1), d.slice(first + 1));
    } else if (d !== null && typeof d === 'object') {
      send(d.i, d.c, d.b, null);
    }
  }

  // Sends one call; `rest` is "command\nbody" when the caller has it as one string already.
  function send(id, cmd, body, rest) {
    try {
      if (typeof id !== 'number' || id !== id) return;
      if (typeof cmd !== 'string') return failed(id, 'the command must be a string');
      var kind = 'J';
      if (typeof body !== 'string') {
        body = bytesOf(body);
        if (body === null) return failed(id, 'arguments cannot be sent: not JSON text nor bytes');
        kind = 'B';
        body = byteString(body);
        rest = null;
      } else if (listeners[cmd] === true) {
        var args = parse(body);
        if (args !== null && typeof args === 'object' && !Array.isArray(args)) {
          args.document = TOKEN;
          body = stringify(args);
          rest = null;
        }
      }
      var message;
      if (rest !== null) message = kind + self.origin + '\n' + rest;
      else if (cmd.indexOf('\n') >= 0 || body.length > 65536) message = [kind, self.origin, cmd, body];
      else message = kind + self.origin + '\n' + cmd + '\n' + body;
      post(message).then(function (r) {
        if (typeof r === 'string') reply(id, r);
        else failed(id, 'IPC request failed: no answer');
      }, function (err) {
        failed(id, 'IPC request failed: ' + String(err && err.message || err));
      });
    } catch (x) {
      try { failed(id, 'IPC request failed: ' + String(x && x.message || x)); } catch (y) {}
    }
  }

  // The page's half announces the node (before any page script runs, or when asked); the
  // first one counts.
  function hello(e) {
    var n = e.target;
    if (!(n instanceof Element)) return;
    document.removeEventListener('__fw_bridge', hello, true);
    node = n;
    node.setAttribute('data-fw', '');
    node.addEventListener('c', onCall);
    node.addEventListener('h', onHead);
    node.addEventListener('b', onBody);
  }
  document.addEventListener('__fw_bridge', hello, true);
  document.dispatchEvent(new CustomEvent('__fw_bridge_ready'));

  Object.defineProperty(window, '__fwDeliver', {
    value: function (token, text) {
      if (token !== TOKEN || !node || typeof text !== 'string') return;
      node.dispatchEvent(new CustomEvent('d', { detail: text }));
    }
  });
})();
