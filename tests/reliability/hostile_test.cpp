// Hostile pages against the real shell: callers that the capability table does not admit try
// every command key of the table, addresses that only look like the panel's are given to the
// window commands, and the panel page itself sends oversized and malformed IPC bodies, through
// the bridge and straight to the IPC scheme, and calls with its globals replaced.
//
// Shown: every call of a foreign frame, a foreign page (reached directly or by a redirect
// from the panel host) and a window under an ungranted label is refused with
// "Command X not allowed by ACL", and nothing changes: the files of the sign-in folder, the
// stored record, the windows, the update folder, the processes. Bad bodies get an error text
// (a request straight to the scheme is refused unread) and the next call is served; the
// shell's memory stays bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "app_config/app_config.h"
#include "shell_e2e.h"

namespace reliability {
namespace {

namespace e2e = tolve::e2e;
using e2e::json;
using namespace std::chrono_literals;

constexpr auto kLoad = 30s;

// Every command key of the capability table, as the shell was built with it.
std::vector<std::string> table_keys() {
  std::vector<std::string> keys;
  for (const auto& grant : tolve::app_config::get().capabilities.allowed) keys.emplace_back(grant.key);
  return keys;
}

// Arguments with which the shell's own commands would act if they were admitted: remove the
// record, open windows, start a download, close the calling window (asked last).
json acting_arguments() {
  return {
      {"tolve_open_window", {{"url", e2e::agent_address("spawned")}, {"label", "private-spawned"}}},
      {"tolve_open_app_window", {{"url", e2e::panel_address()}}},
      {"tolve_update_begin", {{"filename", "hostile.deb"}, {"total", 3}}},
      {"tolve_update_chunk", {{"data", "QUJD"}}},
      {"tts_speak", {{"text", "hostile"}}},
      {"tolve_signin_mint", {{"access", "acc-hostile-0123456789"}}},
      {"tolve_signin_share", {{"ticket", "tkt-hostile-0123456789"}}},
      {"tolve_window_ctl", {{"op", "fullscreen"}}},
      {"plugin:event|emit", {{"event", "tolve://update-progress"}, {"payload", 1}}},
      {"plugin:window|internal_toggle_maximize", json::object()},
  };
}


// Resident memory of those processes, in MiB.
long resident_mib(const std::filesystem::path& home) {
  return e2e::proc_kib(e2e::processes_with_home(home), "status", "VmRSS:") / 1024;
}

// How many processes run the shell's own program (the web engine's helpers run others).
int shell_copies(const std::filesystem::path& home) {
  int n = 0;
  std::error_code ec;
  for (pid_t pid : e2e::processes_with_home(home)) {
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe == e2e::shell_binary()) ++n;
  }
  return n;
}

class HostileCase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.start()) << platform_.start_error();
    ASSERT_TRUE(e2e::delete_shared_record().ok());
    ASSERT_TRUE(e2e::store_shared_record("user-7", "ref-hostile-start-0123456789").ok());
    std::filesystem::create_directories(tmp_.path() / "tmp");
    shell_ = std::make_unique<e2e::Shell>(e2e::ShellOptions{
        .args = {e2e::agent_address("main")},
        .env = {{"TMPDIR", (tmp_.path() / "tmp").string()}}});
    ASSERT_TRUE(shell_->start().ok());
    ASSERT_TRUE(pages_.wait_load("main", kLoad)) << shell_->stderr_text();
    ASSERT_TRUE(shell_->wait_for_line_starting(e2e::signin_line("start: shared session"), 5s))
        << shell_->stderr_text();
  }

  // What a hostile call might change.
  struct Snapshot {
    std::map<std::string, std::string> signin_files;
    std::optional<std::string> record;
    std::vector<std::string> windows;
    bool update_folder = false;
    int copies = 0;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() {
    Snapshot s;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(shell_->signin_dir(), ec)) {
      s.signin_files[f.path().filename().string()] = tolve::test::read_file(f.path()).value_or("");
    }
    s.record = e2e::read_shared_text();
    for (const auto& w : e2e::windows_of(shell_->pid())) {
      s.windows.push_back(std::to_string(w.id) + " " + w.title + (w.viewable ? " shown" : " hidden") +
                          (w.maximized ? " maximized" : "") + (w.fullscreen ? " fullscreen" : "") +
                          " " + std::to_string(w.width) + "x" + std::to_string(w.height));
    }
    s.update_folder = std::filesystem::exists(tmp_.path() / "tmp" / "tolve-update");
    s.copies = shell_copies(shell_->home());
    return s;
  }
  static std::string describe(const Snapshot& s) {
    std::string out = "record: " + s.record.value_or("(none)") + "\nfiles:";
    for (const auto& [name, text] : s.signin_files) out += " " + name + "=" + text;
    out += "\nwindows:";
    for (const auto& w : s.windows) out += "\n  " + w;
    out += "\nupdate folder: " + std::string(s.update_folder ? "yes" : "no") +
           "\nshell processes: " + std::to_string(s.copies);
    return out;
  }

  // Every key of the table from `agent`'s frame: each must be refused by the access check.
  void expect_every_command_refused(const std::string& agent) {
    SCOPED_TRACE("caller " + agent);
    std::vector<std::string> keys = table_keys();
    // The window command last: admitted by mistake, it would take the caller's window along.
    std::stable_partition(keys.begin(), keys.end(), [](const std::string& k) { return k != "tolve_window_ctl"; });
    ASSERT_EQ(keys.size(), 112u);
    const std::string body = "const KEYS = " + json(keys).dump() + ";\nconst ARGS = " +
                             acting_arguments().dump() + ";\n" + tolve::test::read_file(TRY_EVERY_COMMAND_JS).value_or("");
    e2e::CallResult r = pages_.eval(agent, body, 60s);
    ASSERT_TRUE(r.answered) << shell_->stderr_text();
    ASSERT_TRUE(r.ok) << r.error.dump();
    ASSERT_EQ(r.value.size(), keys.size());
    int refused = 0;
    for (const std::string& key : keys) {
      const json& answer = r.value[key];
      const bool ok = answer.value("ok", true);
      const std::string text = answer.value("text", "");
      EXPECT_FALSE(ok) << key << " answered " << text;
      EXPECT_EQ(text, "Command " + key + " not allowed by ACL") << key;
      refused += !ok && text == "Command " + key + " not allowed by ACL";
    }
    std::printf("%s: %d of %zu command keys refused\n", agent.c_str(), refused, keys.size());
  }

  // Waits for the load report of `agent` (after report `after`).
  json loaded(const std::string& agent, long after) {
    auto load = pages_.wait_load(agent, kLoad, after);
    EXPECT_TRUE(load) << "no load from " << agent << "\n" << shell_->stderr_text();
    return load ? *load : json();
  }

  tolve::test::TempDir tmp_;
  tolve::test::FakePlatform platform_{e2e::platform_options()};
  e2e::Pages pages_{platform_};
  std::unique_ptr<e2e::Shell> shell_;
};

// ---- Callers that may call nothing -----------------------------------------------------------

using HostileCallers = HostileCase;

TEST_F(HostileCallers, ForeignFramesForeignPagesAndUngrantedWindowsCanCallNothing) {
  // The panel page itself is heard: the refusals below are the access check's, not a deaf shell.
  auto ready = pages_.invoke("main", "tolve_app_ready");
  ASSERT_TRUE(ready.ok) << ready.error.dump();

  // A window under the default label, on the panel host.
  long mark = pages_.last_seq();
  ASSERT_TRUE(pages_.invoke("main", "tolve_open_window", {{"url", e2e::agent_address("game")}}).ok);
  EXPECT_EQ(loaded("game", mark)["href"], e2e::agent_address("game"));

  // A window under a granted label whose panel-host address redirects to a foreign host.
  ASSERT_TRUE(platform_.script_json(
      R"({"method":"GET","path":"/app/bounce","reply":{"status":302,"headers":{"Location":")" +
      e2e::agent_address("redirected", {}, "evil.test") + R"("}}})").ok());
  ASSERT_TRUE(pages_.invoke("main", "tolve_open_window",
                            {{"url", e2e::platform_origin() + "/app/bounce"}, {"label", "tolve-battle-r"}}).ok);
  json redirected = loaded("redirected", mark);
  EXPECT_EQ(redirected["href"], e2e::agent_address("redirected", {}, "evil.test"));
  EXPECT_EQ(platform_.requests("/app/bounce").size(), 1u);

  // Foreign frames inside the panel page: another domain and a lookalike of the panel host.
  const std::pair<const char*, const char*> frames[] = {{"frame-evil", "evil.test"},
                                                        {"frame-lookalike", "app.tolve.test.evil.test"},
                                                        {"frame-suffix", "eviltolve.test"}};
  for (const auto& [agent, host] : frames) {
    auto added = pages_.eval("main", "const f = document.createElement('iframe'); f.src = '" +
                                         e2e::agent_address(agent, {}, host) +
                                         "'; document.body.appendChild(f); return true;");
    ASSERT_TRUE(added.ok) << added.error.dump();
    json load = loaded(agent, mark);
    EXPECT_FALSE(load.value("has_bridge", true)) << agent << ": the bridge is for the top frame only";
  }

  const Snapshot before = snapshot();
  ASSERT_EQ(before.windows.size(), 3u) << describe(before);
  ASSERT_TRUE(before.record.has_value());
  for (const char* agent : {"game", "redirected", "frame-evil", "frame-lookalike", "frame-suffix"}) {
    expect_every_command_refused(agent);
  }

  // The main window itself on a foreign page.
  mark = pages_.last_seq();
  pages_.queue("main", {{"eval", "location.href = '" + e2e::agent_address("foreign", {}, "evil.test") + "';"}});
  loaded("foreign", mark);
  expect_every_command_refused("foreign");

  std::this_thread::sleep_for(1s);  // anything started by a call that got through would show now
  const Snapshot after = snapshot();
  EXPECT_EQ(after, before) << "before:\n" << describe(before) << "\nafter:\n" << describe(after);
  EXPECT_TRUE(shell_->running());
  EXPECT_EQ(shell_->count_lines_starting(e2e::signin_line("mint:")), 0u);
  EXPECT_EQ(shell_->count_lines_starting(e2e::signin_line("forget:")), 0u);
}

// ---- Addresses that only look like the panel's -------------------------------------------------

using HostileAddresses = HostileCase;

TEST_F(HostileAddresses, WindowCommandsRefuseEveryAddressOffThePanelHost) {
  const char* addresses[] = {
      "javascript:alert(1)",
      "javascript://app.tolve.test/%0aalert(1)",
      "data:text/html,<script>alert(1)</script>",
      "file:///etc/passwd",
      "about:blank",
      "blob:https://app.tolve.test/0c1f",
      "http://app.tolve.test/app/pellory",
      "wss://app.tolve.test/",
      "https://app.tolve.test.evil.test/app/pellory",
      "https://app.tolve.test@evil.test/",
      "https://app.tolve.test:443@evil.test/app/pellory",
      "https://evil.test\\@app.tolve.test/",
      "https://evil.test#@app.tolve.test/",
      "https://evil.test/https://app.tolve.test/",
      "https://eviltolve.test/",
      "https://tolve.test/",
      "https://kelvo.tolve.test/",
      "https://app.tolve.test%2eevil.test/",
      "//app.tolve.test/app/pellory",
      "/app/pellory",
      "https://",
      "",
  };
  const Snapshot before = snapshot();
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    auto window = pages_.invoke("main", "tolve_open_window", {{"url", address}, {"label", "private-x"}});
    ASSERT_TRUE(window.answered);
    EXPECT_FALSE(window.ok);
    EXPECT_TRUE(window.error_text() == "tolve_open_window: foreign host refused" ||
                window.error_text() == "tolve_open_window: bad address")
        << window.error.dump();
    auto copy = pages_.invoke("main", "tolve_open_app_window", {{"url", address}});
    ASSERT_TRUE(copy.answered);
    EXPECT_FALSE(copy.ok);
    EXPECT_TRUE(copy.error_text() == "foreign host refused" || copy.error_text() == "bad address")
        << copy.error.dump();
  }
  std::this_thread::sleep_for(1s);
  const Snapshot after = snapshot();
  EXPECT_EQ(after, before) << "before:\n" << describe(before) << "\nafter:\n" << describe(after);
  EXPECT_EQ(after.copies, 1);

  // The rule is a host rule, not a refusal of everything: the panel host with another port
  // and path opens a window.
  long mark = pages_.last_seq();
  auto fine = pages_.invoke("main", "tolve_open_window",
                            {{"url", e2e::agent_address("allowed")}, {"label", "private-ok"}});
  EXPECT_TRUE(fine.ok) << fine.error.dump();
  loaded("allowed", mark);
}

// ---- Bodies that are too big or not what they claim ----------------------------------------------

using HostileBodies = HostileCase;

// Sends `body_expr` (a script expression for a fetch body) to the IPC scheme directly, as a
// page that goes around the bridge would, and gives {status, text}. Bytes go as text/plain.
std::string post_script(const std::string& command, const std::string& body_expr) {
  return "const body = " + body_expr + ";\n"
         "const headers = body instanceof Uint8Array ? {'Content-Type': 'text/plain'} : {};\n"
         "const r = await fetch('ipc://localhost/' + encodeURIComponent('" + command + "'),"
         " {method: 'POST', body, headers});\n"
         "const raw = await r.text();\n"
         "let text = raw; try { const v = JSON.parse(raw); if (typeof v === 'string') text = v; } catch (e) {}\n"
         "return {status: r.status, text};";
}

constexpr const char* kBridgeOnly = "IPC calls must come through window.__SHELL__";

TEST_F(HostileBodies, OversizedAndMalformedBodiesGetAnErrorAndTheShellKeepsServing) {
  const long resident_before = resident_mib(shell_->home());
  // Through the bridge: what a page can make it send.
  struct Case {
    const char* what;
    std::string args_expr;
    std::string error_prefix;  // the answer's text begins with it
  };
  const Case cases[] = {
      {"a 100 MB string", "({op: 'x'.repeat(100 * 1024 * 1024)})", "tolve_window_ctl: unknown op"},
      {"arrays nested 1,000 deep", "(() => { let a = []; for (let i = 0; i < 1000; i++) a = [a]; return a; })()",
       "invalid IPC body: JSON nested deeper than 128 levels"},
      {"objects nested 1,000 deep", "(() => { let o = {}; for (let i = 0; i < 1000; i++) o = {a: o}; return o; })()",
       "invalid IPC body: JSON nested deeper than 128 levels"},
      {"a lone surrogate in a string", "({op: 'size\\ud800'})", "invalid IPC body: "},
      {"bytes that are not UTF-8, for a keyed command",
       "new Uint8Array([0x7b,0x22,0x6f,0x70,0x22,0x3a,0x22,0xff,0xfe,0xc0,0xaf,0x22,0x7d])",
       "invalid args `op` for command `tolve_window_ctl`: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = pages_.eval("main", "return await window.__SHELL__.core.invoke('tolve_window_ctl', " + c.args_expr +
                                     ").then(v => ({ok: true, text: JSON.stringify(v)}), e => ({ok: false, text: e}));",
                         90s);
    ASSERT_TRUE(r.answered) << shell_->stderr_text();
    ASSERT_TRUE(r.ok) << r.error.dump();
    EXPECT_FALSE(r.value.value("ok", true));
    const std::string text = r.value.value("text", "");
    EXPECT_EQ(text.rfind(c.error_prefix, 0), 0u) << text.substr(0, 300);
    EXPECT_LT(text.size(), 1000u) << "the error does not echo the body";

    // Served as before.
    auto ready = pages_.invoke("main", "tolve_app_ready");
    EXPECT_TRUE(ready.ok) << ready.error.dump();
  }
  // Straight to the scheme, from the admitted panel page: refused, the body unread.
  const std::pair<const char*, std::string> direct[] = {
      {"JSON cut short", "'{\"op\": \"size\", \"width\": '"},
      {"not JSON at all", "'op=size&width=1'"},
      {"arrays nested 100,000 deep", "'['.repeat(100000) + ']'.repeat(100000)"},
      {"invalid UTF-8", "new Uint8Array([0x7b,0x22,0x6f,0x70,0x22,0x3a,0x22,0xff,0xfe,0xc0,0xaf,0x22,0x7d])"},
      {"a 100 MB string", "JSON.stringify({op: 'x'.repeat(100 * 1024 * 1024)})"},
  };
  for (const auto& [what, body] : direct) {
    SCOPED_TRACE(what);
    auto r = pages_.eval("main", post_script("tolve_window_ctl", body), 90s);
    ASSERT_TRUE(r.answered) << shell_->stderr_text();
    ASSERT_TRUE(r.ok) << r.error.dump();
    EXPECT_EQ(r.value["status"], 400);
    EXPECT_EQ(r.value.value("text", ""), kBridgeOnly);
  }
  const long resident_after = resident_mib(shell_->home());
  std::printf("resident memory of the shell's processes: %ld MiB before, %ld MiB after the bodies\n",
              resident_before, resident_after);
  // The 100 MB body is held a few times over while it is sent and parsed; afterwards the
  // shell may keep some of that memory for reuse, but not grow without bound.
  EXPECT_LT(resident_after, resident_before + 1024) << "MiB";
  EXPECT_TRUE(shell_->running());
  EXPECT_EQ(e2e::windows_of(shell_->pid()).size(), 1u);
}

// The panel page itself sends a Blob, and a FormData holding one, straight to the IPC scheme:
// asking the engine for such a body once crashed the shell or never returned. Then it calls
// through the bridge after replacing what the bridge would use if it trusted the page's
// globals: JSON, fetch, ArrayBuffer's prototype, the event classes. Shown: the direct
// requests are refused at once without their bodies being read, the bridge's calls get
// exact answers or a clear argument error, the shell goes on, and nothing is closed.
TEST_F(HostileBodies, BlobsSentStraightToTheSchemeAndReplacedGlobalsChangeNoCall) {
  auto version = pages_.invoke("main", "plugin:app|version");
  ASSERT_TRUE(version.ok) << version.error.dump();
  for (const char* body : {"new Blob(['{}'])", "new Blob(['{}'], {type: 'text/plain'})",
                           "(() => { const f = new FormData(); f.append('b', new Blob(['{}'])); return f; })()"}) {
    SCOPED_TRACE(body);
    auto r = pages_.eval("main", post_script("tolve_gate_open", body), 15s);
    ASSERT_TRUE(r.answered) << "the shell stopped answering\n" << shell_->stderr_text();
    ASSERT_TRUE(r.ok) << r.error.dump();
    EXPECT_EQ(r.value["status"], 400);
    EXPECT_EQ(r.value.value("text", ""), kBridgeOnly);
    auto again = pages_.invoke("main", "plugin:app|version", json::object(), 10s);
    EXPECT_TRUE(again.answered && again.ok) << again.error.dump();
    EXPECT_EQ(again.value, version.value);
  }

  // The page's own globals are restored before the step reports (the test agent uses them).
  const std::string tampered = R"JS(
    const saved = {stringify: JSON.stringify, parse: JSON.parse, fetch: window.fetch,
                   isView: ArrayBuffer.isView, CustomEvent: window.CustomEvent,
                   dispatch: EventTarget.prototype.dispatchEvent,
                   byteLength: Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength')};
    const S = window.__SHELL__.core;
    const out = {};
    const settle = (p) => p.then(v => ({ok: v}), e => ({err: e}));
    try {
      JSON.stringify = () => '{"op":"close"}';
      JSON.parse = () => 'forged';
      window.fetch = () => Promise.reject(new TypeError('forged fetch'));
      ArrayBuffer.isView = () => true;
      Object.defineProperty(ArrayBuffer.prototype, 'byteLength', {get() { return 3; }, configurable: true});
      window.CustomEvent = function () { throw new Error('forged CustomEvent'); };
      EventTarget.prototype.dispatchEvent = () => true;
      const fake = Object.setPrototypeOf({op: 'nonsense'}, ArrayBuffer.prototype);
      out.version = await settle(S.invoke('plugin:app|version', {}));
      out.fake_buffer = await settle(S.invoke('tolve_window_ctl', fake));
      out.object = await settle(S.invoke('tolve_window_ctl', {op: 'nonsense'}));
      out.bytes = await settle(S.invoke('tolve_window_ctl', new Uint8Array([1, 2, 3])));
    } finally {
      JSON.stringify = saved.stringify; JSON.parse = saved.parse; window.fetch = saved.fetch;
      ArrayBuffer.isView = saved.isView; window.CustomEvent = saved.CustomEvent;
      EventTarget.prototype.dispatchEvent = saved.dispatch;
      Object.defineProperty(ArrayBuffer.prototype, 'byteLength', saved.byteLength);
    }
    return out;)JS";
  auto r = pages_.eval("main", tampered, 15s);
  ASSERT_TRUE(r.answered) << shell_->stderr_text();
  ASSERT_TRUE(r.ok) << r.error.dump();
  EXPECT_EQ(r.value["version"], json({{"ok", version.value}}));
  EXPECT_EQ(r.value["fake_buffer"], json({{"err", "tolve_window_ctl: unknown op"}}));
  EXPECT_EQ(r.value["object"], json({{"err", "tolve_window_ctl: unknown op"}}));
  EXPECT_EQ(r.value["bytes"]["err"].get<std::string>().rfind("invalid args `op` for command `tolve_window_ctl`: ", 0), 0u)
      << r.value.dump();
  EXPECT_TRUE(shell_->running());
  EXPECT_EQ(e2e::windows_of(shell_->pid()).size(), 1u) << "a forged body would have closed the window";
}

// A Blob body: asking the engine for such a body blocks the event loop's thread for good,
// and the whole shell stops answering (every window, every page). A frame that the table does
// not admit, a foreign iframe, must not be able to make the shell look at its body at all.
// Shown: the foreign frame's calls are refused without their bodies being touched, and the
// panel is served right after each.
TEST_F(HostileBodies, BlobBodiesFromAForeignFrameAreAnsweredAndTheShellKeepsServing) {
  const long mark = pages_.last_seq();
  auto added = pages_.eval("main", "const f = document.createElement('iframe'); f.src = '" +
                                       e2e::agent_address("blob-frame", {}, "evil.test") +
                                       "'; document.body.appendChild(f); return true;");
  ASSERT_TRUE(added.ok) << added.error.dump();
  loaded("blob-frame", mark);
  for (const char* body : {"new Blob(['{}'], {type: 'text/plain'})", "new Blob([new Uint8Array([1, 2, 3])])"}) {
    SCOPED_TRACE(body);
    auto r = pages_.eval("blob-frame", post_script("tolve_signin_forget", body), 15s);
    ASSERT_TRUE(r.answered) << "the shell stopped answering";
    EXPECT_EQ(r.value.value("text", ""), "Command tolve_signin_forget not allowed by ACL");
    auto ready = pages_.invoke("main", "tolve_app_ready", json::object(), 10s);
    EXPECT_TRUE(ready.answered && ready.ok) << ready.error.dump();
  }
}
}  // namespace
}  // namespace reliability
