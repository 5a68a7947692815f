// Differential test: runs url_probe and node's built-in URL over the same inputs and fails
// when they disagree on any of the eleven components (or on success/failure).
//
//   node differential.mjs PATH/TO/url_probe [--count N] [--print-inputs]
//
// Inputs are hand-picked cases plus combinations drawn from a fixed-seed generator, so every
// run checks the same list. Where node 20 departs from the current URL Standard, the
// difference is accepted only when one entry of `deviations` explains it; set
// URL_DIFF_SHOW to an entry's `why` to list the inputs it accepted.
import { spawnSync } from "node:child_process";
import { domainToUnicode } from "node:url";

const args = process.argv.slice(2);
const probe = args[0];
if (!probe) {
  console.error("usage: node differential.mjs URL_PROBE [--count N]");
  process.exit(2);
}
const countArg = args.indexOf("--count");
const generatedCount = countArg >= 0 ? Number(args[countArg + 1]) : 6000;

const COMPONENTS = ["href", "origin", "protocol", "username", "password", "host", "hostname",
  "port", "pathname", "search", "hash"];

// ---- Hand-picked cases: [input, base?] ----
const handPicked = [
  // schemes
  ["HTTPS://APP.TOLVE.IR"], ["https://app.tolve.ir"], ["https:app.tolve.ir"], ["https:/app.tolve.ir"],
  ["https:\\\\app.tolve.ir\\x"], ["about:blank"], ["About:Blank"], ["data:text/plain,hi there"],
  ["javascript:alert(1)"], ["mailto:someone@example.com"], ["h+t-t.p://x"], ["1http://x"],
  ["http:"], ["https:"], ["file:"], ["foo:"], ["foo://"], ["foo:///"], ["foo://a:b@c:1/d"],
  ["ws://x"], ["wss://x:443"], ["ftp://x:21/"], ["WS://X:80/"], ["sc:\\../"], ["sc::a@example.net"],
  ["blob:https://a.example/uuid"], ["blob:http://a.example:8080/x"], ["blob:file:///x"], ["blob:foo"],
  ["blob:blob:https://a/"], ["non-spec:/.//p"], ["non-spec:/..//p"], ["non-spec:/a/..//p"],
  // authority
  ["https://user:pass@host/"], ["https://user@host/"], ["https://:pass@host/"], ["https://@host/"],
  ["https://a@b@c/"], ["https://a:b:c@d/"], ["https://user name:p ss@host/"], ["https://ü:ß@host/"],
  ["https://%40:%3A@host/"], ["https://@/"], ["https://a@/"], ["https://:@host/"],
  ["http://[::1]:80/"], ["http://user@[::1]/"], ["https://host:8443/p"], ["https://host:443/"],
  ["http://host:080/"], ["http://host:0/"], ["http://host:65535/"], ["http://host:65536/"],
  ["http://host:/"], ["http://host:x/"], ["http://host:1x/"], ["http://host:00000000000000000000081/"],
  ["foo://host:99/"], ["foo://host:/"], ["foo://:99/"], ["http://:80/"],
  // hosts
  ["http://EXAMPLE.COM/"], ["http://ExAmPlE.cOm./"], ["http://a..b/"], ["http://.a/"], ["http://a./"],
  ["http://bücher.de/"], ["http://BÜCHER.de/"], ["http://faß.de/"], ["http://xn--bcher-kva.de/"],
  ["http://XN--BCHER-KVA.de/"], ["http://xn--/"], ["http://xn--a/"], ["http://xn--abc-/"],
  ["https://1.\u064a/"], ["https://a.\u064a/"], ["https://\u064a.a1/"],
  ["http://münchen.example/"], ["http://тест.рф/"], ["http://例え.テスト/"], ["http://ＥＸＡＭＰＬＥ．ｃｏｍ/"],
  ["http://a。b/"], ["http://a．b/"], ["http://a｡b/"], ["http://%41.com/"], ["http://%41%2e%43/"],
  ["http://ex%00ample/"], ["http://exa mple/"], ["http://a<b/"], ["http://a>b/"], ["http://a^b/"],
  ["http://a|b/"], ["http://a%b/"], ["http://a%25b/"], ["http://a%zzb/"], ["http://a\u007fb/"],
  ["http://a*b/"], ["http://a_b/"], ["http://a~b/"], ["http://a$b/"], ["http://a!b/"],
  ["http://%ef%bc%85/"], ["http://%c3%bc/"], ["http://%ff/"], ["http://\u00ad/"], ["http://a\u00adb/"],
  ["http://\u200d/"], ["http://a\u200db/"], ["http://localhost/"], ["http://LOCALHOST/"],
  ["foo://EXAMPLE.com/"], ["foo://ü/"], ["foo://a%20b/"], ["foo://a b/"], ["foo://a<b/"],
  ["foo://a%00/"], ["foo://[::1]/"], ["foo://[x]/"], ["foo://a]b/"], ["foo://\u0001/"],
  // IPv4
  ["http://192.168.0.1/"], ["http://0x7f.0.0.1/"], ["http://0X7F.1/"], ["http://0177.0.0.1/"],
  ["http://127.1/"], ["http://127.0.1/"], ["http://2130706433/"], ["http://4294967295/"],
  ["http://4294967296/"], ["http://1.2.3.4.5/"], ["http://1.2.3.256/"], ["http://1.2.65536/"],
  ["http://1.2.65535/"], ["http://256.1.1.1/"], ["http://0x/"], ["http://0x.0x.0/"], ["http://09/"],
  ["http://08.1/"], ["http://1.0x/"], ["http://1.0xg/"], ["http://1..2/"], ["http://1.2.3.4./"],
  ["http://1.2.3.4../"], ["http://.1.2.3/"], ["http://a.1/"], ["http://1.a/"], ["http://0xffffffff/"],
  ["http://0x100000000/"], ["http://00000000000000000000000000001/"], ["http://%31.%32.%33.%34/"],
  ["http://１２７.0.0.1/"], ["http://0x7f.0x0.0x0.0x1/"], ["http://999999999999999999999/"],
  ["foo://1.2.3.4/"], ["foo://0x7f.1/"],
  // IPv6
  ["http://[::]/"], ["http://[::1]/"], ["http://[1::]/"], ["http://[1:0:0:2::3:0]/"],
  ["http://[0:0:0:0:0:0:0:1]/"], ["http://[1:0:0:0:0:0:0:0]/"], ["http://[1:2:3:4:5:6:7:8]/"],
  ["http://[1:2:3:4:5:6:7:8:9]/"], ["http://[1:2:3:4:5:6:7::]/"], ["http://[::1:2:3:4:5:6:7]/"],
  ["http://[1:0:0:2:0:0:0:3]/"], ["http://[1:0:0:2:0:0:3:4]/"], ["http://[0:1:0:1:0:1:0:1]/"],
  ["http://[::ffff:1.2.3.4]/"], ["http://[::1.2.3.4]/"], ["http://[::1.2.3]/"], ["http://[::1.2.3.4.5]/"],
  ["http://[::1.2.3.256]/"], ["http://[::01.2.3.4]/"], ["http://[1:2:3:4:5:6:1.2.3.4]/"],
  ["http://[1:2:3:4:5:6:7:1.2.3.4]/"], ["http://[::ABCD:EF01]/"], ["http://[::12345]/"],
  ["http://[:1]/"], ["http://[1:]/"], ["http://[1::2::3]/"], ["http://[]/"], ["http://[::1/"],
  ["http://[::1]x/"], ["http://[::1]:8443/"], ["http://[::%31]/"], ["http://[::1.]/"], ["http://[0x1::]/"],
  // paths
  ["http://h"], ["http://h/a/b/c"], ["http://h/a/./b"], ["http://h/a/../b"], ["http://h/a/.."],
  ["http://h/a/."], ["http://h/.."], ["http://h/../.."], ["http://h/%2e/a"], ["http://h/%2E%2e/a"],
  ["http://h/.%2e/a"], ["http://h/%2e./a"], ["http://h/a/%2e%2"], ["http://h/a\\b\\..\\c"],
  ["http://h/a b"], ["http://h/a%20b"], ["http://h/ü"], ["http://h/%zz"], ["http://h/a^b"],
  ["http://h/{}`|"], ["http://h/\"<>"], ["http://h/'"], ["http://h/a;b=c"], ["http://h//x"],
  ["http://h/a//b/"], ["http://h/\u0000"], ["http://h/\u001f\u007f"], ["http://h/\ud83d\ude00"],
  ["foo:/a/../b"], ["foo://h/a/../b"], ["foo:/.//a"], ["foo:a b"], ["foo:a\\b"], ["foo://h/a\\b"],
  ["foo:/a b?x#y"], ["foo: x"], ["data:a b ?x"], ["data:a b #x"], ["data:a b  "], ["data:/ x ?"],
  // file
  ["file:///C:/x"], ["file:///c|/x"], ["file:C:/x"], ["file:/C|/x"], ["file://C:/x"], ["file://c|"],
  ["file:///C:/../.."], ["file:///C:/a/../../b"], ["file://localhost/x"], ["file://LOCALHOST/x"],
  ["file://host/x"], ["file://host/C:/x"], ["file://ü/x"], ["file://1.2.3.4/x"], ["file://[::1]/x"],
  ["file:x"], ["file:/x"], ["file:./x"], ["file:..\\x"], ["file://"], ["file:///"], ["file:"],
  ["file:?q"], ["file:#f"], ["file://h:80/"], ["file://u@h/"], ["FILE:///X"], ["file:/C:/a/./"],
  ["file:\\\\host\\share\\f"], ["file:///%2e%2e/x"],
  // query and fragment
  ["http://h/?a=b&c"], ["http://h/?"], ["http://h/#"], ["http://h/?#"], ["http://h/?a b"],
  ["http://h/?'x'"], ["http://h/?\"<>`"], ["http://h/?ü"], ["http://h/?#x"], ["http://h/?a#b#c"],
  ["http://h/#a b"], ["http://h/#`<>\""], ["http://h/#ü"], ["http://h/#%zz"], ["foo://h/?'x'"],
  ["foo:x?'a b'#'c d'"], ["http://h/?a\u0000b#c\u0000d"], ["http://h?x"], ["http://h#x"],
  // whitespace
  ["  https://a/  "], ["\u0000\u001fhttps://a/\u0000"], ["ht\ttp://a\n/b\r"], ["https://a/b c\t"],
  ["\thttp://a/"], ["http://a/\u000b"], ["https://a/\u00a0"], [" \n\t "], [""],
  // relative resolution
  ["", "http://a/b/c?q#f"], ["#x", "http://a/b/c?q#f"], ["?y", "http://a/b/c?q#f"],
  ["d", "http://a/b/c"], ["./d", "http://a/b/c"], ["../d", "http://a/b/c"], ["../../../d", "http://a/b/c"],
  ["/d", "http://a/b/c"], ["//x/d", "http://a/b/c"], ["\\\\x\\d", "http://a/b/c"], ["\\d", "http://a/b/c"],
  ["http:d", "http://a/b/c"], ["http:/d", "http://a/b/c"], ["https:d", "http://a/b/c"],
  ["HTTP:d", "http://a/b/c"], ["foo:d", "http://a/b/c"], ["d", "foo://a/b/c"], ["/d", "foo:/b/c"],
  ["d", "foo:b"], ["#x", "foo:b"], ["#x", "about:blank"], ["?x", "about:blank"], ["x", "about:blank"],
  ["d", "file:///C:/a/b"], ["/d", "file:///C:/a/b"], ["//h/d", "file:///C:/a"], ["C|/d", "file:///x/y"],
  ["..", "file:///C:/"], ["/", "file:///C:/a"], ["?x", "file:///C:/a?q"], ["#x", "file:///a?q"],
  ["file:d", "file:///a/b"], ["file:/d", "file:///C:/b"], ["file:", "file:///a/b?q"],
  ["d", "http://u:p@a:81/b/c?q"], ["//u@x", "http://a/"], ["///x", "http://a/"], ["/../d", "http://a/b/"],
  ["app/pellory", "https://app.tolve.ir/x/"], ["/app/pellory?standalone=1", "https://app.tolve.ir"],
  ["words with spaces", "https://a.example/dir/"], ["words with spaces"], ["not a url"],
  ["   ", "http://a/b"], ["\t\n", "http://a/b?c"], ["http://x", "foo:opaque"], ["//x", "foo:opaque"],
  ["a", "http://[::1]:8080/b/c"], ["a:b", "http://h/"], [":b", "http://h/"], ["a/:b", "http://h/"],
  // international names: symbols, hyphens, joiners, right-to-left labels
  ["http://☕.example/"], ["http://-ü-.example/"], ["http://ab--ü.example/"], ["http://a·b.example/"],
  ["http://\u05d0\u05d1.example/"], ["http://\u0627\u0644.example/"], ["http://c\u06ab/"], ["http://1.\u05d0/"],
  ["http://a\u200cb/"], ["http://\u0915\u094d\u200c/"], ["http://x\u0301y/"], ["http://\u0301x/"],
  ["http://" + "ü".repeat(70) + "/"], ["http://" + "a".repeat(300) + "/"],
  // tricky cases from the standard's examples and its history
  ["http://[::127.0.0.1]"], ["http://[0:0:0:0:0:0:13.1.68.3]"], ["http:/:@/www.example.com"],
  ["http://user:pass@/"], ["http://f:00000000000000/c"], ["http://f:4294967377/c"],
  ["non-special://[1:2:0:0:5:0:0:0]/"], ["sc://ñ.test/"], ["javascript:/../"], ["sc:/.."],
  ["http::@c:29", "http://example.org/foo/bar"], ["http://&a:foo(b]c@d:2/"], ["http://::@c@d:2"],
  ["http://foo.com:b@d/"], ["http://foo.com/\\@"], ["http:\\\\a\\b:c\\d@foo.com\\"], ["foo:/bar.com/"],
  ["foo://///////"], ["foo://///////bar.com/"], ["foo:////://///"], ["c:/foo", "http://example.org/foo/bar"],
  ["http://foo/path;a??e#f#g"], ["http://foo/abcd#foo?bar"], ["[61:24:74]:98", "http://example.org/foo/bar"],
  ["http:[61:27]/:foo", "http://example.org/foo/bar"], ["http://[1::2]:3:4"], ["http://2001::1"],
  ["http://2001::1]:80"], ["http://[::127.0.0.1.]"], ["ftp:/example.com/", "http://example.org/"],
  ["madeupscheme:/example.com/", "http://example.org/"], ["file:/example.com/", "http://example.org/"],
  ["ftps:/example.com/", "http://example.org/"], ["gopher:/example.com/", "http://example.org/"],
  ["/a/ /c", "http://example.org/foo/bar"], ["/a%2fc", "http://example.org/foo/bar"], ["#β", "http://example.org/"],
  ["file:c:\\foo\\bar.html", "file:///tmp/mock/path"], ["  File:c|////foo\\bar.html", "file:///tmp/mock/path"],
  ["/C|\\foo\\bar", "file:///tmp/mock/path"], ["//C|/foo/bar", "file:///tmp/mock/path"],
  ["/\\server/file", "file:///tmp/mock/path"], ["file://localhost", "file:///tmp/mock/path"],
  ["file:test", "file:///tmp/mock/path"], ["http://example.com/./.foo"], ["http://example.com/foo/..bar"],
  ["http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar"], ["http://example.com////../.."],
  ["http://example.com/foo/bar//.."], ["http://example.com/foo\t\u0091%91"], ["http://example.com/(%28:%3A%29)"],
  ["http://example.com\\\\foo\\\\bar"], ["http://example.com/%7Ffp3>*!;<>,\"}{`."], ["http://www.google.com/foo?bar=baz# »"],
  ["data:test# »"], ["http://www/foo%2Ehtml"], ["http://%25DOMAIN:foobar@foodomain.com/"], ["httpa://foo:80/"],
  ["gopher://foo:70/"], ["ws://foo:443/"], ["wss://foo:80/"], ["http:@www.example.com"], ["http:/a:b@www.example.com"],
  ["http://@pple.com"], ["http::b@www.example.com"], ["http:@:www.example.com"], ["http://www.@pple.com"],
  ["中/test.txt", "http://www.example.com/test"], ["file:...", "http://www.example.com/test"],
  ["http://Goo%20 goo%7C|.com"], ["http://[:]"], ["http://GOO\u00a0\u3000goo.com"], ["http://GOO\u200b\u2060\ufeffgoo.com"],
  ["http://www.foo。bar.com"], ["http://\ufdd0zyx.com"], ["http://%ef%b7%90zyx.com"], ["http://Ｇｏ.com"], ["http://％４１.com"],
  ["http://%ef%bc%85%ef%bc%94%ef%bc%91.com"], ["http://你好你好"], ["https://faß.ExAmPlE/"], ["sc://faß.ExAmPlE/"],
  ["http://%zz%66%a.com"], ["http://%25"], ["http://hello%00"], ["http://%30%78%63%30%2e%30%32%35%30.01"],
  ["http://192.168.0.257"], ["http://%3g%78%63%30%2e%30%32%35%30%2E.01"], ["https://x x:12"], ["http://０Ｘｃ０．０２５０．０１"],
  ["http://./"], ["http://../"], ["h://."], ["http://[www.google.com]/"], ["notspecial://host/?'"],
  ["i", "sc:sd"], ["i", "sc:/pa/pa"], ["i", "sc:///pa/pa"], ["../i", "sc://ho/pa"], ["#i", "sc:sd"], ["about:/../"],
  ["sc://%/"], ["sc://@/"], ["sc://te@s:t@/"], ["sc://:/"], ["sc://:12/"], ["x", "sc://ñ"], ["sc:12/"],
  ["sc://\u001F!\"$&'()*+,-.;=_`{}~/"], ["sc://\u0000/"], ["sc:// /"], ["sc://@%/"], ["sc://a[b/"], ["sc://a^b"],
  ["http://xn--ls8h/"], ["http://0..0x300/"], ["http://1.2.3.08"], ["http://foo.09"], ["http://foo.0x4"], ["http://foo.0x"],
  ["http://0999999999999999999/"], ["http://0xffffffff1"], ["http://256"], ["http://256."], ["http://[::1.2.]"],
  ["http://[::.1.2]"], ["http://%5B::1]"], ["non-special:cannot-be-a-base-url-\u0000\u0001\u001F\u001E\u007E\u007F\u0080"],
  ["https://www.example.com/path{\u007Fpath.html?query'\u007F=query#fragment<\u007Ffragment"],
  ["https://user:pass[\u007F@foo/bar"], ["https://fo\u00A0o"], ["https://a%C2%A0b/"], ["asdf://%43%7C/"], ["asdf://%43|/"],
  ["test-a-colon.html", "a:"], ["test-a-colon-slash.html", "a:/"], ["test-a-colon-slash-slash.html", "a://"],
  ["test-a-colon-slash-b.html", "a:/b"], ["test-a-colon-slash-slash-b.html", "a://b"], ["http://example.org/test?\u2323"],
  ["10.0.0.7:8080/foo.html", "file:///some/dir/bar.html"], ["a!@$*=/foo.html", "file:///some/dir/bar.html"],
  ["a1234567890-+.:foo/bar", "http://example.com/dir/file"], ["file://a\u00ADb/p"], ["file://\u00AD/p"], ["file://xn--/p"],
  ["#link", "https://example.org/##link"], ["non-special://[:80/"], ["file:///C%3A/"], ["file://%43%3A"], ["file://%43%7C/"],
  ["https://%43%7C/"], ["..", "file:///"], ["//d:", "file:///C:/a/b"], ["//d:/..", "file:///C:/a/b"], ["..", "file:///ab:/"],
  ["..", "file:///1:/"], ["/", "file://h/C:/a/b"], ["/", "file://h/a/b"], ["file:", "file:///test?test#test"],
  ["file:?x", "file:///test?test#test"], ["file:#x", "file:///test?test#test"], ["file://localhost//a//../..//foo"],
  ["file://localhost////foo"], ["file:////foo"], ["////one/two", "file:///"], ["file:///.//", "file:////"],
  ["file:.//p"], ["file:/.//p"], ["http://example.net/path", "file://example:1/"], ["\\\\\\.\\Y:"], ["file:\\\\\\.\\Y:"],
  ["http://a:b@c\\"], ["ws:"], ["ws:/"], ["javascript:example.com/"], ["http://example.com/\u0080"], ["http://ab%00c"],
  // lookalike hosts
  ["https://app.tolve.ir.evil.test/"], ["https://app.tolve.ir@evil.test/"], ["https://evil.test\\@app.tolve.ir/"],
  ["https://evil.test#@app.tolve.ir/"], ["https://app.tolve.ir%2eevil.test/"], ["https://аpp.tolve.ir/"],
  ["https://app.tolve.ir%00.evil/"], ["https://app.tolve.ir:443@evil.test/"], ["https://eviltolve.ir/"],
];

// ---- Generated cases (fixed seed) ----
function mulberry32(seed) {
  return function () {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = mulberry32(0x5eed1234);
const pick = (list) => list[Math.floor(rand() * list.length)];

const schemes = ["http", "https", "HTTPS", "Http", "file", "ws", "wss", "ftp", "foo", "data", "about",
  "blob", "javascript", "mailto", "x-y+z.w", "", "1a"];
const seps = ["://", ":", ":/", ":///", ":\\\\", ":\\", "://\\", ":////", "", ":/\\/"];
const userinfos = ["", "", "", "user@", "u:p@", "@", ":@", "a:b:c@", "%40@", "a b@", "ü@", "a@b@",
  "u:p%zz@", "[@", "u\\p@"];
const hosts = ["example.com", "EXAMPLE.COM", "a.b.c", "xn--nxasmq6b.com", "bücher.de", "faß.de",
  "192.168.0.1", "0x7f.1", "0177.0.0.1", "4294967295", "4294967296", "1.2.3.4.5", "[::1]", "[1:2::3]",
  "[::ffff:1.2.3.4]", "[0:0:1:0:0:0:0:1]", "[1:2:3:4:5:6:7:8]", "[::", "a..b", "", "%41.com",
  "ex%00ample", "exa mple", "a<b", "localhost", "münchen.de", "例え.テスト", "xn--", "тест.рф",
  "ＥＸＡＭＰＬＥ.com", "a.b.c.1", "0x", "09.1", "1.0x", "a%2Eb", "%", "a:b", "host.", "1.2.3.4.",
  "app.tolve.ir", "APP.Tolve.IR", "a_b.c", "a-b.c", "a*b", "[::1.2.3.4]", "[::1]:1", "x.0x10"];
const ports = ["", "", "", ":", ":80", ":443", ":8443", ":0", ":65535", ":65536", ":0080", ":x",
  ":99999999999", ":21", ":1a"];
const paths = ["", "", "/", "/a/b", "/a/../b", "/./a", "/%2e%2E/x", "/a b", "/ü", "/C:/x", "/c|/x",
  "\\a\\b", "//x", "/a^b", "/{}`", "/..", "/a/.", "/a/..", "/.", "/%2e", "/.%2E", "/a/%2e%2e/b", "/'\"<>",
  "/a%zz", "/a\u0000b", "/C|", "/C:", "/a//b", "/\\", "/x/./../y", "/a;b,c=d", "/%7e"];
const queries = ["", "", "", "?", "?a=b", "?a b", "?'x'", "?ü", "?#", "?a=1&b=2", "?\"<>`", "?%zz"];
const fragments = ["", "", "", "#", "#x y", "#`<>", "#ü", "#a#b", "#%zz", "#\u0000"];
const relatives = ["", "d", "./d", "../d", "../../d", "/d", "//x/d", "\\\\x\\d", "?q", "#f", "d?q#f",
  "..", ".", "a:b", "file:x", "http:x", "C|/x", "/C:/x", "//", "///", "\\d", "./../.", "%2e%2e/d",
  "d e", "ü", "//ü", "//[::1]:8443", "//u:p@h:1/x"];
const bases = ["http://a/b/c?q#f", "https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13",
  "file:///C:/a/b", "file:///a/b", "file://host/a", "foo://h/a/b", "foo:/a/b", "foo:opaque",
  "about:blank", "http://u:p@h:81/a/b/", "ws://h/a", "data:x", "http://[::1]/a/"];
const noise = ["", "", "", "", " ", "\t", "\n", "\u0000", "\u00a0", "\ufeff"];

function generate() {
  if (rand() < 0.3) {
    const rel = pick(relatives) + pick(paths).slice(0, rand() < 0.5 ? 0 : 100) + pick(queries) + pick(fragments);
    return [pick(noise) + rel + pick(noise), pick(bases)];
  }
  let s = pick(schemes) + pick(seps) + pick(userinfos) + pick(hosts) + pick(ports) + pick(paths) +
    pick(queries) + pick(fragments);
  if (rand() < 0.15) {
    // Insert a tab, newline or other noise at a random place.
    const at = Math.floor(rand() * (s.length + 1));
    s = s.slice(0, at) + pick(["\t", "\n", "\r", " ", "#", "?", "/", "\\", "@", ":", "%", "."]) + s.slice(at);
  }
  return rand() < 0.1 ? [s, pick(bases)] : [s];
}

// Host names drawn from many scripts and symbol blocks, for the IDNA mapping and its checks.
const unicodeRanges = [[0xa0, 0x24f], [0x370, 0x3ff], [0x400, 0x4ff], [0x590, 0x5ff], [0x600, 0x6ff],
  [0x900, 0x97f], [0x4e00, 0x4e80], [0xac00, 0xac40], [0x1f300, 0x1f64f], [0x2600, 0x26ff],
  [0xff01, 0xff5e], [0x300, 0x36f], [0x2000, 0x206f], [0x3000, 0x303f], [0x200c, 0x200d]];
function unicodeHost() {
  let s = "";
  const len = 1 + Math.floor(rand() * 5);
  for (let j = 0; j < len; ++j) {
    if (rand() < 0.3) {
      s += pick(["a", "b", "C", "-", ".", "1", "xn--"]);
      continue;
    }
    const [lo, hi] = pick(unicodeRanges);
    s += String.fromCodePoint(lo + Math.floor(rand() * (hi - lo + 1)));
  }
  return `${pick(["http", "https", "ws"])}://${s}${pick(["", ".example", ".com."])}/`;
}

const cases = handPicked.slice();
for (let i = 0; i < generatedCount; ++i) cases.push(generate());
for (let i = 0; i < generatedCount / 4; ++i) cases.push([unicodeHost()]);

// ---- Deviations of node 20 from the current URL Standard that we accept ----
// Each returns true when the difference between node's result and ours is fully explained.
const deviations = [
  {
    // A reference without a scheme against a base with an opaque path (about:blank, data:...)
    // fails unless it is only a fragment. node 20 resolves some of them anyway, e.g.
    // "\u00a0d" against "foo:opaque" gives "foo:opaque/d".
    why: "relative reference against an opaque-path base fails",
    failureOnly: true,
    explains(input, ours, theirs, base) {
      if (!ours.failure || base === undefined) return false;
      const b = new URL(base);
      if (b.href.startsWith(b.protocol + "/")) return false;
      const s = input.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "").replace(/[\t\n\r]/g, "");
      return !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(s) && !s.startsWith("#");
    },
  },
  {
    // The path percent-encode set includes U+005E (^) in the current standard; node 20 leaves
    // it as is. Ours must equal node's once "%5E" coming from a raw "^" is put back.
    why: "path percent-encode set includes ^",
    explains(input, ours, theirs) {
      if (!input.includes("^")) return false;
      return COMPONENTS.every((k) => k === "hash" || k === "search"
        ? ours[k] === theirs[k]
        : ours[k].replaceAll("%5E", "^") === theirs[k].replaceAll("%5E", "^"));
    },
  },
  {
    // CheckBidi is true in the standard's "domain to ASCII": once a host has a right-to-left
    // label, every label must satisfy the bidi rule of RFC 5893 ("c\u06ab", "1.\u05d0" and
    // "1.\u064a" fail: an all-digit label does not begin with a left-to-right or right-to-left
    // character). node 20 holds only labels with right-to-left characters to the rule. Only
    // failures of hosts with right-to-left characters qualify.
    why: "bidi rule for hosts with right-to-left labels",
    failureOnly: true,
    explains(input, ours, theirs) {
      return ours.failure === true && !theirs.failure &&
        /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]|[\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u.test(
          domainToUnicode(theirs.hostname));
    },
  },
  {
    // ".." that climbs to the root of a non-special URL leaves the path [""], written "/"
    // ("foo://h/.." is "foo://h/", "foo:/.." is "foo:/"); node 20 leaves the path empty.
    why: "'..' to the root of a non-special path leaves \"/\"",
    explains(input, ours, theirs) {
      if (!/\.\.|%2e/i.test(input) || ours.pathname !== "/" || theirs.pathname !== "") return false;
      // With an empty path the authority runs up to the first "?" or "#" (both are
      // percent-encoded inside credentials).
      const q = theirs.href.search(/[?#]/);
      const k = q < 0 ? theirs.href.length : q;
      return ours.href === theirs.href.slice(0, k) + "/" + theirs.href.slice(k) &&
        COMPONENTS.every((c) => c === "href" || c === "pathname" || ours[c] === theirs[c]);
    },
  },
  {
    // A Windows drive letter is exactly two code points; in "file:///a:b/.." the segment
    // "a:b" is an ordinary one that ".." removes. node 20 keeps it as if it were "a:".
    why: "file: 'a:b' is not a drive letter",
    explains(input, ours, theirs) {
      return ours.protocol === "file:" && /^\/[A-Za-z][:|][^\/]/.test(theirs.pathname) &&
        !ours.pathname.startsWith(theirs.pathname.slice(0, 4)) &&
        COMPONENTS.every((c) => c === "href" || c === "pathname" || ours[c] === theirs[c]);
    },
  },
  {
    // An "xn--" label must decode to a label with a non-ASCII code point (UTS #46 validity
    // for A-labels); "xn--abc-" decodes to "abc" and is refused. node 20 accepts it.
    why: "xn-- label that decodes to ASCII is refused",
    failureOnly: true,
    explains(input, ours, theirs) {
      return ours.failure === true && !theirs.failure && theirs.hostname.split(".").some(
        (l) => l.startsWith("xn--") && /^[\x00-\x7f]*$/.test(domainToUnicode(l)));
    },
  },
  {
    // The current standard writes a space that ends an opaque path right before "?" or "#" as
    // "%20" (so a later change of the query or fragment cannot strip it); node 20 keeps " ".
    why: "opaque path: trailing space before ? or # is %20",
    explains(input, ours, theirs) {
      return COMPONENTS.every((k) => ours[k] === theirs[k] ||
        ours[k].replace(/%20(?=[?#]|$)/, " ") === theirs[k]);
    },
  },
];

function nodeParse(input, base) {
  try {
    const u = base === undefined ? new URL(input) : new URL(input, base);
    const r = {};
    for (const k of COMPONENTS) r[k] = u[k];
    return r;
  } catch {
    return { failure: true };
  }
}

const lines = cases.map(([input, base]) => JSON.stringify(base === undefined ? { input } : { input, base }));
const run = spawnSync(probe, [], { input: lines.join("\n") + "\n", maxBuffer: 1 << 28 });
if (run.status !== 0) {
  console.error(`url_probe exited with ${run.status}: ${run.stderr}`);
  process.exit(1);
}
const answers = run.stdout.toString("utf8").split("\n").filter((l) => l.length > 0).map((l) => JSON.parse(l));
if (answers.length !== cases.length) {
  console.error(`url_probe answered ${answers.length} lines for ${cases.length} inputs`);
  process.exit(1);
}

const failures = [];
const accepted = new Map();
cases.forEach(([input, base], i) => {
  const ours = answers[i];
  const theirs = nodeParse(input, base);
  if (ours.error) {
    failures.push({ input, base, ours, theirs });
    return;
  }
  const same = (ours.failure === true) === (theirs.failure === true) &&
    (ours.failure === true || COMPONENTS.every((k) => ours[k] === theirs[k]));
  if (same) return;
  {
    const d = deviations.find((dev) => (dev.failureOnly || (!ours.failure && !theirs.failure)) &&
      dev.explains(input, ours, theirs, base));
    if (d) {
      accepted.set(d.why, (accepted.get(d.why) || 0) + 1);
      if (process.env.URL_DIFF_SHOW === d.why) console.log("accepted:", JSON.stringify({ input, base }), JSON.stringify(theirs.href));
      return;
    }
  }
  failures.push({ input, base, ours, theirs });
});

console.log(`${cases.length} inputs, ${failures.length} disagreements`);
for (const [why, n] of accepted) console.log(`accepted deviation of node 20 (${why}): ${n}`);
for (const f of failures.slice(0, 60)) {
  const diff = {};
  if (f.ours.failure || f.theirs.failure || f.ours.error) {
    diff.ours = f.ours;
    diff.node = f.theirs;
  } else {
    for (const k of COMPONENTS) if (f.ours[k] !== f.theirs[k]) diff[k] = { ours: f.ours[k], node: f.theirs[k] };
  }
  console.log(JSON.stringify({ input: f.input, base: f.base }), JSON.stringify(diff));
}
if (failures.length > 60) console.log(`... and ${failures.length - 60} more`);
process.exit(failures.length === 0 ? 0 : 1);
