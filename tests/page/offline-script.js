// Reads an offline page (HTML file named by the first argument), finds its script element
// the way an HTML parser does (the first "</script" followed by a delimiter ends it), runs
// the script with a stand-in document, timer and location, and prints what it did as JSON:
// { U, scripts, clicked: [addresses the button went to], timer: {ms, went: [...]}}.
"use strict";
const fs = require("fs");
const vm = require("vm");

const html = fs.readFileSync(process.argv[2], "utf8");
const open = /<script\b[^>]*>/gi;
const scripts = [];
let m;
while ((m = open.exec(html)) !== null) {
  const rest = html.slice(open.lastIndex);
  const end = /<\/script[\t\n\f\r \/>]/i.exec(rest);
  const body = end ? rest.slice(0, end.index) : rest;
  scripts.push(body);
  open.lastIndex += body.length;
}

const went = [];
const button = {};
let timer = null;
const sandbox = {
  location: { replace: (u) => went.push(String(u)) },
  document: { getElementById: (id) => (id === "r" ? button : null) },
  setInterval: (fn, ms) => { timer = { fn, ms }; return 1; },
};
vm.createContext(sandbox);
vm.runInContext(scripts[0], sandbox);

const out = { U: sandbox.U, scripts: scripts.length, clicked: [], timer: null };
if (typeof button.onclick === "function") {
  button.onclick();
  out.clicked = went.splice(0);
}
if (timer) {
  timer.fn();
  out.timer = { ms: timer.ms, went: went.splice(0) };
}
process.stdout.write(JSON.stringify(out));
