// URL parsing throughput: url_bench against node's `new URL` on the same mixed inputs, in
// the same run. Prints one line: "url parse: ours N/s, node M/s, ratio R" (R > 1: ours faster).
//
//   node bench.mjs PATH/TO/url_bench [SECONDS]
import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const bench = process.argv[2];
const seconds = Number(process.argv[3] || 2);
if (!bench) {
  console.error("usage: node bench.mjs URL_BENCH [SECONDS]");
  process.exit(2);
}

// A fixed mix: ordinary https addresses with paths and queries, credentials and ports,
// IPv4 and IPv6 hosts, international names, dot segments, non-special and opaque URLs.
let seed = 12345;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const pick = (a) => a[Math.floor(rand() * a.length)];
const words = ["app", "panel", "api", "sso", "session", "static", "img", "v1", "users", "items"];
const hosts = ["app.tolve.ir", "kelvo.tolve.ir", "www.example.com", "EXAMPLE.org", "cdn.a.b.example.net",
  "192.168.1.20", "[2001:db8::1]", "bücher.de", "localhost", "0x7f.1"];
const inputs = [];
for (let i = 0; i < 2000; ++i) {
  const kind = rand();
  const path = Array.from({ length: 1 + Math.floor(rand() * 4) }, () => pick(words)).join("/");
  if (kind < 0.6) {
    inputs.push(`https://${pick(hosts)}/${path}?standalone=1&sv=1.0.0.${i % 20}`);
  } else if (kind < 0.7) {
    inputs.push(`http://user:pw@${pick(hosts)}:8443/${path}/../x/./y#frag`);
  } else if (kind < 0.8) {
    inputs.push(`HTTPS://${pick(hosts).toUpperCase()}:443/${path}`);
  } else if (kind < 0.88) {
    inputs.push(`file:///C:/${path}/a%20b.txt`);
  } else if (kind < 0.95) {
    inputs.push(`foo://h/${path}?q=${i}`);
  } else {
    inputs.push(pick(["about:blank", "data:text/plain,hello world", "mailto:a@b.example"]));
  }
}

const dir = mkdtempSync(join(tmpdir(), "url-bench-"));
try {
  const file = join(dir, "inputs.txt");
  writeFileSync(file, inputs.join("\n") + "\n");

  const run = spawnSync(bench, [file, String(seconds)], { encoding: "utf8" });
  if (run.status !== 0) {
    console.error(`url_bench failed: ${run.stderr}`);
    process.exit(1);
  }
  const ours = Number(run.stdout.trim().split(/\s+/)[0]);

  // node: warm up, then whole passes for the same time.
  let sink = 0;
  for (let k = 0; k < 3; ++k) for (const s of inputs) { try { sink += new URL(s).href.length; } catch {} }
  let parsed = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  do {
    for (const s of inputs) { try { sink += new URL(s).href.length; } catch {} }
    parsed += inputs.length;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < seconds);
  const theirs = parsed / elapsed;
  if (sink === 0) console.error("no URL parsed");

  console.log(`url parse: ours ${Math.round(ours)}/s, node ${Math.round(theirs)}/s, ratio ${(ours / theirs).toFixed(2)}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
