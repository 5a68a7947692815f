// The agent of an end-to-end test page: reports its load, then runs the steps that the test
// queues for it (see tests/shell-e2e/support/shell_e2e.h) and reports their results.
(function () {
  "use strict";
  const agent = new URLSearchParams(location.search).get("agent") || "main";
  const REPORT = "https://app.tolve.test/__report";

  function report(body) {
    body.agent = agent;
    return fetch(REPORT, { method: "POST", body: JSON.stringify(body) }).catch(function () {});
  }

  function bridge() {
    return window.__SHELL__ && window.__SHELL__.core ? window.__SHELL__.core : null;
  }

  function describe(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return "exception: " + e.message;
    return e === undefined ? null : e;
  }

  async function run(step) {
    const result = { event: "result", id: step.id };
    try {
      let value;
      if (typeof step.invoke === "string") {
        const core = bridge();
        if (!core) throw new Error("no bridge on this page");
        value = await core.invoke(step.invoke, step.args || {});
      } else {
        const body = new Function("return (async () => {\n" + (step.eval || "") + "\n})();");
        value = await body();
      }
      result.ok = true;
      result.value = value === undefined ? null : value;
    } catch (e) {
      result.ok = false;
      result.error = describe(e);
    }
    report(result);
  }

  async function poll() {
    for (;;) {
      try {
        const r = await fetch(location.origin + "/__e2e/step/" + encodeURIComponent(agent),
                              { cache: "no-store" });
        if (r.status === 200) {
          run(await r.json());
          continue;
        }
      } catch (e) {
        // The platform is away or the page is going; try again.
      }
      await new Promise(function (resolve) { setTimeout(resolve, 100); });
    }
  }

  report({
    event: "load",
    href: location.href,
    panel_url: window.__VX_PANEL_URL === undefined ? null : window.__VX_PANEL_URL,
    boot_lang: window.__VX_BOOT_LANG === undefined ? null : window.__VX_BOOT_LANG,
    has_bridge: bridge() !== null,
    title: document.title,
  });
  poll();
})();
