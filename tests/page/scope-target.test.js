// Runs the page script (first argument) in a bare script context and checks its target rule
// against the table of cases (second argument).
"use strict";
const fs = require("fs");
const vm = require("vm");

const script = fs.readFileSync(process.argv[2], "utf8");
const table = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
const win = {
  URL, Promise, Date, JSON, String,
  location: { origin: "https://app.tolve.test", href: "https://app.tolve.test/" },
  addEventListener() {},
};
win.window = win;
win.top = win;
vm.createContext(win);
vm.runInContext(script, win);

const target = win.__vxScopeTarget;
if (typeof target !== "function") {
  console.error("window.__vxScopeTarget is not a function");
  process.exit(1);
}
const P = (v) => (v === "P" ? table.P : v);
let failed = 0;
for (const [name, start, here, referrer, expected] of table.cases) {
  const got = target(P(start), P(here), P(referrer));
  if (got !== P(expected)) {
    failed++;
    console.error(`FAIL ${name}: got ${JSON.stringify(got)}, want ${JSON.stringify(P(expected))}`);
  }
}
console.log(`${table.cases.length - failed}/${table.cases.length} target cases pass`);
process.exit(failed ? 1 : 0);
