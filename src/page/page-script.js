// The shell's page script. The web view runs it at the start of every document of the main
// frame, before any script of the page, right after a prefix that sets
// window.__VX_PANEL_URL (the window's start address) and, in the main window,
// window.__VX_BOOT_LANG. It holds two independent pieces, each installed at most once per
// document:
//   1. the speech bridge: answers the panel's "tolve.tts.*" window messages with the shell's
//      native speech commands;
//   2. the scope guard: sends the window back to its start address when it has landed on the
//      platform's launcher entry page of the same origin, or on a page that page led to, and
//      bounds how often it does so.
// The build writes the maker's domain into MAKER_DOMAIN below.

(function () {
  "use strict";

  if (window.__TOLVE_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__TOLVE_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__TOLVE_DESKTOP__ = true;

  // The registrable domain of the platform's web origin: its host and every subdomain of it
  // may speak to the bridge.
  var MAKER_DOMAIN = "@TOLVE_MAKER_DOMAIN@";
  var MAX_TEXT = 400;
  var TYPE_PREFIX = "tolve.tts.";

  // Taken now, before any script of the page can replace them.
  var URLCtor = window.URL;
  var PromiseCtor = window.Promise;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // Calls a native command through the framework's page object. Gives its promise, or null
  // when the page object, its core namespace or its invoke function is missing, or the call
  // throws.
  function invoke(cmd, args) {
    try {
      var shell = window.__SHELL__;
      var core = shell && shell.core;
      if (!core || typeof core.invoke !== "function") return null;
      return core.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  function endsWith(text, suffix) {
    return text.length >= suffix.length && text.slice(text.length - suffix.length) === suffix;
  }

  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URLCtor(origin).hostname;
    } catch (e) {
      return false;
    }
    if (typeof host !== "string") return false;
    return host === MAKER_DOMAIN || endsWith(host, "." + MAKER_DOMAIN) ||
        host === "localhost" || host === "127.0.0.1";
  }

  // Asks once per document whether native speech exists. A second probe while the first is
  // still pending answers false at once.
  function probeNativeTts() {
    if (nativeTtsProbed) return PromiseCtor.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var pending = invoke("tts_available", {});
    var then = null;
    try {
      then = pending && pending.then;
    } catch (e) {
      then = null;
    }
    if (typeof then !== "function") {
      nativeTtsAvailable = false;
      return PromiseCtor.resolve(false);
    }
    return new PromiseCtor(function (resolve) {
      function no() {
        nativeTtsAvailable = false;
        resolve(false);
      }
      try {
        then.call(pending, function (value) {
          nativeTtsAvailable = !!value;
          resolve(nativeTtsAvailable);
        }, no);
      } catch (e) {
        no();
      }
    });
  }

  function speak(data) {
    // Cut first, trim second.
    var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
    if (text === "") return;
    var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
    var rate = data.rate;
    if (!(typeof rate === "number" && rate > 0 && rate <= 2)) rate = 1.0;
    probeNativeTts().then(function (available) {
      if (available) invoke("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function answerPing(event) {
    probeNativeTts().then(function (available) {
      if (!available) return;
      try {
        var target = event.source || window;
        target.postMessage({ type: "tolve.tts.pong" }, event.origin === "null" ? "*" : event.origin);
      } catch (e) {
        // The asking window may be gone or closed to us; it simply gets no answer.
      }
    });
  }

  window.addEventListener("message", function (event) {
    var data = event.data;
    if (!data) return;
    var type = data.type;
    if (typeof type !== "string" || type.slice(0, TYPE_PREFIX.length) !== TYPE_PREFIX) return;
    if (!isTrustedOrigin(event.origin)) return;
    if (type === "tolve.tts.speak") {
      speak(data);
    } else if (type === "tolve.tts.stop") {
      if (nativeTtsAvailable) invoke("tts_stop", {});
    } else if (type === "tolve.tts.ping") {
      answerPing(event);
    }
  });
})();

(function () {
  "use strict";

  try {
    if (window.__VX_SCOPE_GUARD__) return;
    window.__VX_SCOPE_GUARD__ = true;

    // Query parameters that mark a page of a sign-in or share flow: the window stays there.
    var KEEP_PARAMS = ["auth", "next", "redirect", "share", "tolve_sso", "signin", "login", "ticket"];
    var BOUNCE_KEY = "tolve.scope.bounce";
    var BOUNCE_WINDOW_MS = 15000;
    var MAX_STORED_BOUNCES = 3;
    var MAX_FALLBACK_BOUNCES = 2;
    var URLCtor = window.URL;

    var parseUrl = function (text) {
      try {
        return new URLCtor(text);
      } catch (e) {
        return null;
      }
    };

    // Two parsed addresses share an origin. An opaque origin ("null") is never the same as
    // another one.
    var sameOrigin = function (a, b) {
      return a.origin !== "null" && a.origin === b.origin;
    };

    // The platform's launcher entry page; compared exactly.
    var isLauncherEntry = function (path) {
      return path === "" || path === "/" || path === "/index.html" || path === "/index.htm" ||
          path === "/home";
    };

    // The address to send the window back to, or "" to leave it where it is. Pure: reads no
    // global, storage or clock.
    var scopeTarget = function (start, here, referrer) {
      var s = parseUrl(start);
      var h = parseUrl(here);
      if (!s || !h) return "";
      if (!sameOrigin(s, h)) return "";
      var m = /^\/app\/[^\/]+/.exec(s.pathname);
      if (!m) return "";
      var own = m[0];
      // The browser product's panel may open any address.
      if (own === "/app/browser") return "";
      if (h.pathname === own || h.pathname.slice(0, own.length + 1) === own + "/") return "";
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (h.searchParams.has(KEEP_PARAMS[i])) return "";
      }
      if (isLauncherEntry(h.pathname)) return s.href;
      if (referrer) {
        var r = parseUrl(referrer);
        if (r && sameOrigin(s, r) && isLauncherEntry(r.pathname)) return s.href;
      }
      return "";
    };

    // When session storage cannot be used, the count travels in the address as `vxb`.
    var bounceWithAddressCounter = function (here, target) {
      try {
        var m = /[?&]vxb=(\d+)/.exec(here);
        var seen = m ? parseInt(m[1], 10) | 0 : 0;
        if (seen >= MAX_FALLBACK_BOUNCES) return;
        var next = new URLCtor(target);
        next.searchParams.set("vxb", String(seen + 1));
        window.location.replace(next.href);
      } catch (e) {
        // Never break the page.
      }
    };

    var guard = function () {
      if (window.top !== window) return;
      var start = window.__VX_PANEL_URL;
      if (typeof start !== "string" || start === "") return;
      var here = String(window.location.href);
      var referrer = "";
      try {
        referrer = document.referrer;
        if (typeof referrer !== "string") referrer = "";
      } catch (e) {
        referrer = "";
      }
      var target = scopeTarget(start, here, referrer);
      if (!target) return;

      // The record's time is that of the latest bounce: bounces less than 15 s apart add up,
      // and after a quiet 15 s the next one counts as the first.
      var now = Date.now();
      try {
        var storage = window.sessionStorage;
        var n = 0;
        var raw = storage.getItem(BOUNCE_KEY);
        if (raw) {
          var record = JSON.parse(raw);
          if (record && typeof record === "object" && typeof record.t === "number" &&
              now - record.t < BOUNCE_WINDOW_MS && typeof record.n === "number") {
            n = record.n | 0;
          }
        }
        if (n >= MAX_STORED_BOUNCES) return;
        storage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
      } catch (e) {
        bounceWithAddressCounter(here, target);
        return;
      }
      window.location.replace(target);
    };

    window.__vxScopeTarget = scopeTarget;
    guard();
  } catch (e) {
    // Never break the page.
  }
})();
