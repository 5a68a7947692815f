// Run as the body of an async function in a test page (the agent page's eval step), after a
// prefix that defines KEYS (every command key of the capability table) and ARGS (arguments
// that would make a command act, by key). Calls every key the way the page would: through
// the bridge when the frame has one, else with a direct POST to the IPC scheme, as the
// bridge itself sends it. Gives {key: {ok, text}}: ok when the call was answered with
// success, text the answer (the error text itself when refused).
const core = window.__SHELL__ && window.__SHELL__.core;
const out = {};
for (const key of KEYS) {
  const args = ARGS[key] || {};
  let answer;
  if (core) {
    try {
      const value = await core.invoke(key, args);
      answer = { ok: true, text: JSON.stringify(value === undefined ? null : value) };
    } catch (e) {
      answer = { ok: false, text: typeof e === "string" ? e : "exception: " + String(e) };
    }
  } else {
    try {
      const r = await fetch("ipc://localhost/" + encodeURIComponent(key),
                            { method: "POST", body: JSON.stringify(args) });
      const raw = await r.text();
      let text = raw;
      try { const v = JSON.parse(raw); text = typeof v === "string" ? v : raw; } catch (e) {}
      answer = { ok: r.ok, text: text };
    } catch (e) {
      answer = { ok: false, text: "fetch failed: " + String(e) };
    }
  }
  out[key] = answer;
}
return out;
