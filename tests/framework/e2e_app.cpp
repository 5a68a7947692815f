// A small application on the framework, run under Xvfb, that exercises one area per run:
//   fw_e2e ipc | events | handles | window | navigation | exit | acl
// Pages report what they saw (through IPC, or to the fake platform when IPC is refused); a
// checker thread compares, prints "ok:"/"FAIL:" lines and ends the application with exit code
// 0 when everything matched.
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "framework/app.h"
#include "framework/runtime.h"
#include "test_support/fake_platform.h"
#include "test_support/temp.h"

namespace {

using tolve::framework::Json;
using namespace std::chrono_literals;

// ---- what pages and handlers report

class Reports {
 public:
  // Stores under the lock but notifies after releasing it, so a woken waiter does not at once
  // block on the mutex. A second report under the same name replaces the first.
  void put(const std::string& name, Json v) {
    { std::lock_guard<std::mutex> l(m_); values_[name] = std::move(v); }
    cv_.notify_all();
  }
  // Returns a copy and leaves the entry in place, so waiting again for the same name returns at
  // once. On time-out the result is empty.
  std::optional<Json> wait(const std::string& name, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> l(m_);
    // The predicate is tested before the first sleep, so a report that arrived before the call is
    // found, and a spurious wake-up goes back to waiting.
    if (!cv_.wait_for(l, timeout, [&] { return values_.count(name) != 0; })) return std::nullopt;
    return values_[name];
  }
  // Looks without waiting. Scenarios use it to show that a report did not come, after giving it
  // time to arrive.
  bool has(const std::string& name) {
    std::lock_guard<std::mutex> l(m_);
    return values_.count(name) != 0;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, Json> values_;
};

// Filled by handle() when a page calls "report", read by the checker thread through need().
Reports g_reports;
// Decides the exit code in finish(): zero gives 0, anything else 1.
std::atomic<int> g_failures{0};
std::atomic<int> g_probe_calls{0};
// Raised by handle() for "probe_nocors"; acl() expects it to be still 0 at the end.
std::atomic<int> g_nocors_calls{0};

// A mismatch is counted and the scenario goes on, so one run can show several failures.
void check(bool ok, const std::string& what) {
  std::fprintf(stderr, "%s %s\n", ok ? "ok:" : "FAIL:", what.c_str());
  if (!ok) ++g_failures;
}

// The two values are dumped into the message on a mismatch alone, which keeps the "ok:" lines
// short.
void check_eq(const Json& got, const Json& want, const std::string& what) {
  bool ok = got == want;
  check(ok, what + (ok ? "" : " (got " + got.dump() + ", want " + want.dump() + ")"));
}

// A report that does not arrive counts as one failure and yields a null Json. The caller carries
// on with it, and its comparisons against real values then fail too.
Json need(const std::string& name, std::chrono::milliseconds timeout = 20s) {
  auto v = g_reports.wait(name, timeout);
  check(v.has_value(), "report " + name + " arrived");
  return v ? *v : Json();
}

// Polls `pred` until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
  // The steady clock keeps the deadline unaffected by changes of the system time.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // The last sleep can run past the deadline; this final test catches a condition that came true
  // during it. It also means that a zero timeout still tests once.
  return pred();
}

// Asks the application to end with 1 if any check failed and 0 otherwise. If the request itself is
// refused, the process is ended on the spot with 4, because no scenario does anything after
// finish().
void finish(const tolve::framework::AppHandle& app) {
  std::fprintf(stderr, "%d failure(s)\n", g_failures.load());
  auto r = app.exit(g_failures ? 1 : 0);
  if (!r.ok()) std::_Exit(4);
}

// ---- the context

std::deque<std::vector<std::uint8_t>> g_asset_bytes;  // referenced by the asset table

// Builds the asset table at start-up from the files in the fw pages folder, each compressed with
// Brotli and stored under "/fw/" plus its file name.
tolve::framework::AssetTable page_assets() {
  tolve::framework::AssetTable t;
  for (const auto& f : std::filesystem::directory_iterator(std::string(FW_PAGES_DIR) + "/fw")) {
    std::ifstream in(f.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // In and out parameter of the encoder: it goes in as the capacity of the buffer and comes back
    // as the compressed length, to which the buffer is then cut.
    std::size_t n = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                          text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &n,
                          out.data());
    out.resize(n);
    // push_back on a deque leaves references to its earlier elements valid, so entries added in
    // earlier rounds still point at their bytes.
    g_asset_bytes.push_back(std::move(out));
    t.add("/fw/" + f.path().filename().string(), g_asset_bytes.back());
  }
  return t;
}

// An entry that the table refuses ends the process with 2, since results against an incomplete
// table would mean nothing.
void allow(tolve::framework::CapabilityTable& t, const std::string& key, tolve::framework::EntrySpec spec) {
  auto r = t.allow(key, spec);
  if (!r.ok()) {
    std::fprintf(stderr, "capability table: %s\n", r.error().c_str());
    std::exit(2);
  }
}

// Entry for pages of the app itself, in windows whose label matches one of the patterns.
tolve::framework::EntrySpec local(std::vector<std::string> windows) {
  return {tolve::framework::PageContext::local(), std::move(windows), {}};
}
// Entry for pages of one origin pattern. Origin and window label must both match for a call to be
// admitted; acl() tests pages where just one of them does.
tolve::framework::EntrySpec remote(std::string origin, std::vector<std::string> windows) {
  return {tolve::framework::PageContext::remote(std::move(origin)), std::move(windows), {}};
}

// Admits these commands for local pages in a window of any label. "unknown_cmd" and
// "plugin:nosuchset|x" are admitted although nothing serves them, so that ipc() can tell "not
// found" from "not allowed". "secret" is left out for the opposite case.
tolve::framework::CapabilityTable table_for_local_pages() {
  tolve::framework::CapabilityTable t;
  for (const char* key : {"report", "echo", "drop", "later", "args", "unknown_cmd",
                          "plugin:nosuchset|x", "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:event|emit", "plugin:event|emit_to"})
    allow(t, key, local({"*"}));
  return t;
}

// Windows: "main" and "loc-*" for local pages; "main" and "grp-*" for the platform's origin;
// "grp-*" for hosts under b.tolve.test.
tolve::framework::CapabilityTable table_for_acl() {
  tolve::framework::CapabilityTable t;
  // The same key gets three entries, and one match is enough. The patterns do not mix between
  // entries: a local page in "grp-2" matches none, because the local entry names "main" and
  // "loc-*" and the "grp-*" entries want a remote origin.
  allow(t, "probe", local({"main", "loc-*"}));
  allow(t, "probe", remote("https://app.tolve.test", {"main", "grp-*"}));
  allow(t, "probe", remote("https://*.b.tolve.test", {"grp-*"}));
  // Admitted for "main" at this origin, so the zero count that acl() expects cannot come from a
  // missing entry.
  allow(t, "probe_nocors", remote("https://app.tolve.test", {"main"}));
  return t;
}

// ---- the commands of the test app

bool handle(tolve::framework::Invoke call) {
  // The result says whether the command belongs to this handler, not whether it succeeded: a
  // rejected "report" still returns true. False leaves the answer to the framework, which ipc()
  // expects to be "Command ... not found".
  const std::string& cmd = call.command();
  if (cmd == "report") {
    auto name = call.arg<std::string>("name");
    auto value = call.arg<Json>("value");
    // The comma operator sends the rejection first and then returns true, as the command was
    // recognised.
    if (!name.ok() || !value.ok()) return call.reject("bad report"), true;
    g_reports.put(name.value(), value.value());
    call.resolve(nullptr);
    return true;
  }
  if (cmd == "echo") {
    // A bytes payload is answered with its length and the sum of its bytes, so that both a cut and
    // a changed byte show up. The bytes 1, 2 and 255, for example, give len 3 and sum 258. A JSON
    // payload is sent back as it came.
    if (call.payload().is_bytes()) {
      const auto& b = call.payload().bytes();
      unsigned sum = 0;
      for (auto c : b) sum += c;
      call.resolve({{"len", b.size()}, {"sum", sum}});
    } else {
      call.resolve(call.payload().json());
    }
    return true;
  }
  // True claims the command, and the call is destroyed with the parameter. ipc() expects the page
  // to get the error "Command drop ended without an answer" instead of waiting for ever.
  if (cmd == "drop") return true;  // the call goes away unanswered
  if (cmd == "later") {
    // The call moves into the task and is answered after handle() has returned. cmd may refer into
    // the call, so it must not be read after this move.
    tolve::framework::runtime().spawn([call = std::move(call)]() mutable {
      std::this_thread::sleep_for(30ms);
      call.resolve("later-ok");
    });
    return true;
  }
  if (cmd == "args") {
    // Passes on the whole result of the argument lookup: a valid number resolves the call, and a
    // failed conversion becomes the error text that ipc() compares word for word.
    call.respond(call.arg<std::uint64_t>("n"));
    return true;
  }
  if (cmd == "probe") {
    ++g_probe_calls;
    call.resolve("probe-ok");
    return true;
  }
  if (cmd == "probe_nocors") {
    ++g_nocors_calls;
    call.resolve(nullptr);
    return true;
  }
  // Reached for admitted commands without a branch above, such as "unknown_cmd".
  return false;
}

// Leaves three marks for the page to report. The count passes 1 if the script runs twice in one
// document, and starts afresh in a new document, which has a new window object. The second mark is
// true if no inline script had set __INLINE_RAN yet. The third records whether the bridge was
// already there.
const char* kInitScript =
    "window.__INIT_COUNT = (window.__INIT_COUNT || 0) + 1;"
    "window.__INIT_BEFORE_INLINE = !window.__INLINE_RAN;"
    "window.__SHELL_AT_INIT = typeof window.__SHELL__;";

// The page may carry a query, as in "blank.html?later", which gives the load an address of its
// own.
tolve::framework::Address local_page(const std::string& page) { return tolve::framework::Address::local("/fw/" + page); }

// The addresses are fixed in this program, so one that does not parse ends the process with 2.
tolve::framework::Address remote_page(const std::string& address) {
  auto u = tolve::url::parse(address);
  if (!u.ok()) {
    std::fprintf(stderr, "bad address %s\n", address.c_str());
    std::exit(2);
  }
  return tolve::framework::Address::external(u.value());
}

// Builds a 640 x 480 window that carries the init script and counts a failed build as a failure.
// The handle is returned so that a caller can attach more handlers, as main does for "later".
tolve::Result<tolve::framework::WindowHandle> open(const tolve::framework::AppHandle& app, const std::string& label,
                                     tolve::framework::Address address) {
  auto w = app.window_builder(label, std::move(address)).title(label).inner_size(640, 480)
               .init_script(kInitScript).build();
  check(w.ok(), "window " + label + " built" + (w.ok() ? "" : ": " + w.error()));
  if (w.ok())
    (void)w.value().webview().on_navigation_completed([label](tolve::framework::WebViewHandle, const tolve::framework::NavigationCompleted& nc) {
      // A failed load is noted but not counted, because the navigation scenario causes such
      // failures on purpose; each scenario's own checks decide.
      if (!nc.is_success)
        std::fprintf(stderr, "note: %s failed to load %s: %d %s\n", label.c_str(), nc.uri.c_str(),
                     int(nc.web_error_status), nc.error_message.c_str());
    });
  return w;
}

// ---- scenarios (each runs on its own checker thread)

void ipc(tolve::framework::AppHandle app) {
  // The page sends the results of all its calls in one report. Most entries are {"ok": value} or
  // {"err": text}, so a comparison covers both the outcome and its content.
  Json r = need("ipc");
  check_eq(r["init"]["before_inline"], true, "init script ran before the first inline script");
  check_eq(r["init"]["count"], 1, "init script ran once for the document");
  check_eq(r["init"]["shell_at_init"], "object", "bridge exists before the init script");
  check_eq(r["frame_init"], "undefined", "init script not injected into a child frame");
  check_eq(r["frame_shell"], "undefined", "bridge not injected into a child frame");
  // In these braces a list of pairs that start with a string becomes an object, while {1, 2} stays
  // an array. The value thus holds a number, a non-ASCII string and an array inside an object.
  check_eq(r["json"], Json{{"ok", {{"a", 1}, {"s", "x\u00e9"}, {"nested", {{"b", {1, 2}}}}}}},
           "JSON object round trip");
  check_eq(r["bytes"], Json{{"ok", {{"len", 3}, {"sum", 258}}}}, "bytes round trip");
  // "unknown_cmd" passes the table and handle() returns false for it. "secret" on the next line is
  // stopped by the table and never gets that far.
  check_eq(r["not_found"], Json{{"err", "Command unknown_cmd not found"}}, "admitted, unhandled: not found");
  check_eq(r["not_allowed"], Json{{"err", "Command secret not allowed by ACL"}}, "not in table: not allowed");
  check_eq(r["builtin_not_found"], Json{{"err", "Command plugin:nosuchset|x not found"}},
           "admitted built-in key of a set that is not registered: not found");
  check_eq(r["dropped"], Json{{"err", "Command drop ended without an answer"}}, "dropped responder still answers");
  check_eq(r["later"], Json{{"ok", "later-ok"}}, "answer from a run-time task");
  // A negative integer is reported as an invalid value and a fraction as an invalid type; the two
  // texts must stay distinct.
  check_eq(r["neg_u64"], Json{{"err", "invalid args `n` for command `args`: invalid value: integer `-1`, expected u64"}},
           "negative u64");
  check_eq(r["frac_u64"], Json{{"err", "invalid args `n` for command `args`: invalid type: floating point `12.5`, expected u64"}},
           "fractional u64");
  check_eq(r["missing"], Json{{"err", "invalid args `n` for command `args`: command args missing required key n"}},
           "missing key");
  // A bytes payload has no keys to look up, so the error names the payload kind and not a missing
  // key.
  check_eq(r["bytes_arg"], Json{{"err", "invalid args `n` for command `args`: command args expected a value for key n but the IPC call used a bytes payload"}},
           "bytes payload for a keyed argument");
  check_eq(r["good_u64"], Json{{"ok", 42}}, "u64 accepted");
  check_eq(r["deep"], Json{{"err", "invalid IPC body: JSON nested deeper than 128 levels"}}, "deep nesting refused");
  check_eq(r["direct_blob"], Json{{"err", "IPC calls must come through window.__SHELL__"}},
           "an admitted page's Blob sent to the scheme directly is refused unread");
  check_eq(r["get"], Json{{"ok", 405}}, "GET refused");
  // 2 << 20 is 2097152 bytes, the max_ipc_body set in main. The limit is inclusive: a body of
  // exactly that size passes, and the sum of 0 shows that it held zeros. Change both places
  // together.
  check_eq(r["at_cap"], Json{{"ok", {{"len", 2 << 20}, {"sum", 0}}}}, "a body of the largest size passes");
  check_eq(r["over_cap"], Json{{"err", "IPC body larger than 2097152 bytes"}}, "a larger body is refused");
  // Comes from the document loaded after the first report. A count of 1 here shows that the script
  // ran again, and in a fresh document.
  Json p2 = need("page2");
  check_eq(p2["before_inline"], true, "init script ran again before the inline script after navigation");
  check_eq(p2["count"], 1, "init script ran once in the new document");
  finish(app);
}

void events(tolve::framework::AppHandle app) {
  // Both windows must have reported ready before the first emit, or a ping could be sent while a
  // page is not listening yet.
  need("one-ready");
  Json ready = need("two-ready");
  // find() == 0 tests for a prefix, so the rest of the message may vary.
  check(ready["bad"].is_string() && ready["bad"].get<std::string>().find("invalid event name") == 0,
        "page listen with an invalid name is refused: " + ready["bad"].dump());
  std::atomic<int> pongs{0};
  // The listener holds pongs by reference, so it has to be removed before this function returns.
  auto lid = app.listen("pong", [&](const tolve::framework::Event&) { ++pongs; });
  check(lid.ok(), "in-process listener added");
  check(!app.emit("bad name", 1).ok(), "emit with an invalid name fails");
  check(app.emit("ping", {{"n", 1}}).ok(), "emit ping");
  // Reports are kept by name, so it does not matter which window answers first.
  Json one = need("one-ping-1"), two = need("two-ping-1");
  check_eq(one["payload"], Json{{"n", 1}}, "window one got the ping payload");
  check_eq(two["payload"], Json{{"n", 1}}, "window two got the ping payload");
  check_eq(one["event"], "ping", "handler receives the event name");
  check(one["id"].is_number_unsigned(), "handler receives its listener id");
  // Two pongs are expected, one for each window. The test is for equality, so surplus pongs that
  // arrive before a poll has seen 2 make it fail.
  check(eventually([&] { return pongs.load() == 2; }), "page emits reach the in-process listener");
  check(app.emit("ping", {{"n", 2}}).ok(), "emit ping again");
  need("two-ping-2");
  // An absence can be shown only by waiting. Window two's report proves that the second ping went
  // out; the pause gives window one time to report it as well, if it were still listening.
  std::this_thread::sleep_for(300ms);
  check(!g_reports.has("one-ping-2"), "an unlistened page gets no more pings");
  check(app.emit_to("two", "only", 7).ok(), "emit_to two");
  check_eq(need("two-only"), 7, "emit_to reaches its target");
  std::this_thread::sleep_for(300ms);
  check(!g_reports.has("one-only"), "emit_to does not reach other windows");
  // Ends the use of pongs by the listener before the second half of the scenario.
  app.unlisten(lid.value());

  // A delivery queued for a document that has gone does not run in the next one, though that
  // one listens under the same id.
  need("stale-A-ready");
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    // Bounded, so the thread ends even if the next document never reports. With at least 1 ms per
    // round, 20000 rounds last 20 s or more, which covers the 20 s that need() waits below.
    for (int n = 0; flooding && n < 20000; ++n) {
      (void)app.emit_to("stale", "flood", n);
      std::this_thread::sleep_for(1ms);
    }
  });
  // The flood keeps running while document A is replaced by B, so deliveries are likely to be
  // under way at the moment of the change.
  need("stale-B-listening");
  std::this_thread::sleep_for(100ms);
  flooding = false;
  // Joining puts all flood emits before the emit of "other". The thread also uses flooding and app
  // by reference and must end before they do.
  flood.join();
  check(app.emit_to("stale", "other", 1).ok(), "emit to the next document");
  check_eq(need("stale-B"), Json{{"wrong", 0}},
           "no delivery meant for the document that left reaches the next one");
  finish(app);
}

void handles(tolve::framework::AppHandle app) {
  // "keep" stays open and takes the calls that should succeed; "gone" is closed half-way to test
  // its handle afterwards.
  auto keep = app.window("keep");
  auto gone = app.window("gone");
  check(keep.ok() && gone.ok(), "windows found by label");
  // Without both windows nothing below can run. finish() ends the application now, instead of
  // leaving it to the 90 s limit in main.
  if (!keep.ok() || !gone.ok()) return finish(app);
  std::atomic<bool> destroyed{false};
  check(gone.value().on_event([&](const tolve::framework::WindowEvent& e) {
    if (e.kind == tolve::framework::WindowEvent::Kind::kDestroyed) destroyed = true;
  }).ok(), "event handler added from a worker");
  auto u = keep.value().webview().url();
  check(u.ok() && u.value() == "app://localhost/fw/blank.html", "current address from a worker: " +
        (u.ok() ? u.value() : u.error()));
  check(keep.value().set_title("renamed").ok(), "set_title from a worker");
  check(keep.value().webview().clear_all_browsing_data().ok(), "browsing data cleared from a worker");
  // On the loop nothing may wait: the clearing's end is reported there.
  auto cleared = std::make_shared<std::atomic<int>>(0);  // 1: success on the loop thread
  // The callbacks run later on the loop thread, so the state is shared by value and not by
  // reference to this frame. 0 means still pending, 1 success on the loop thread, 2 an error or
  // the wrong thread, and 3 that the clearing did not start.
  check(keep.value().webview().run_on_native([app, cleared, w = keep.value().webview()](tolve::framework::NativeWebView) {
    auto started = w.clear_all_browsing_data([app, cleared](tolve::Result<void> r) {
      *cleared = r.ok() && app.on_loop_thread() ? 1 : 2;
    });
    if (!started.ok()) *cleared = 3;
  }).ok(), "clearing request queued for the loop");
  // Waits for any result and then asks for 1, so a failure code ends the wait at once and appears
  // in the message.
  check(eventually([&] { return cleared->load() != 0; }) && cleared->load() == 1,
        "a clearing started on the loop reports its end there: " + std::to_string(cleared->load()));
  std::atomic<bool> native_ran{false};
  check(keep.value().webview().run_on_native([&](tolve::framework::NativeWebView n) {
    native_ran = n.webview != nullptr && n.window != nullptr && app.on_loop_thread();
  }).ok(), "native request accepted");
  check(eventually([&] { return native_ran.load(); }), "native request ran on the loop with the engine's objects");
  check(gone.value().close().ok(), "close from a worker");
  // Must be seen before the calls below: they are meant to meet a window that is already
  // destroyed, not one that is still closing.
  check(eventually([&] { return destroyed.load(); }), "destroyed event delivered");
  // The results are collected first and checked after the clock is read, so printing is not part
  // of the measured time.
  auto t0 = std::chrono::steady_clock::now();
  auto s = gone.value().show();
  auto url = gone.value().webview().url();
  auto size = gone.value().set_inner_size(300, 300);
  auto nav = gone.value().webview().navigate(tolve::url::parse("https://example.invalid/").value());
  auto win = gone.value().webview().window();
  auto late_clear_done = std::make_shared<std::atomic<bool>>(false);
  // The call is refused through its result, so its callback must stay silent; otherwise a caller
  // would hear of the same failure twice.
  auto clear = gone.value().webview().clear_all_browsing_data(
      [late_clear_done](tolve::Result<void>) { *late_clear_done = true; });
  auto elapsed = std::chrono::steady_clock::now() - t0;
  check(!s.ok() && s.error() == "window `gone` is gone", "show after close fails: " + (s.ok() ? "ok" : s.error()));
  check(!url.ok() && !size.ok() && !nav.ok() && !win.ok() && !clear.ok(),
        "other operations after close fail");
  // A generous bound: it tells a prompt refusal from a call that waits for an answer of a window
  // that no longer exists.
  check(elapsed < 2s, "failures come at once, no hang");
  check(!app.window("gone").ok(), "the label is free again");
  check(!late_clear_done->load(), "a clearing that did not start reports no end");
  // "keep" is still open, so its label is taken. The label "gone" below was freed by the close and
  // can be used again.
  auto again = app.window_builder("keep", local_page("blank.html")).build();
  check(!again.ok() && again.error().find("already exists") != std::string::npos,
        "a taken label is refused: " + (again.ok() ? "built" : again.error()));
  auto reuse = app.window_builder("gone", local_page("blank.html")).visible(false).build();
  check(reuse.ok(), "a window built from a worker under the freed label");
  finish(app);
}

void window_state(tolve::framework::AppHandle app) {
  auto w = app.window("w");
  if (!w.ok()) return finish(app);
  auto& win = w.value();
  // Fetches a new snapshot on each call, which the polling below depends on; a stored one would
  // never change.
  auto st = [&] { return win.state().value(); };
  std::atomic<int> resized{0}, moved{0}, focused{0}, unfocused{0};
  (void)win.on_event([&](const tolve::framework::WindowEvent& e) {
    using K = tolve::framework::WindowEvent::Kind;
    if (e.kind == K::kResized) ++resized;
    if (e.kind == K::kMoved) ++moved;
    if (e.kind == K::kFocused) ++focused;
    if (e.kind == K::kUnfocused) ++unfocused;
  });
  // An accepted request is not yet a finished one: the window system applies it later. The checks
  // therefore ask for ok() first and then poll the state until it shows the change.
  check(eventually([&] { return st().visible; }), "window visible");
  check(win.maximize().ok() && eventually([&] { return st().maximized; }), "maximize observable");
  check(win.unmaximize().ok() && eventually([&] { return !st().maximized; }), "unmaximize observable");
  check(win.set_fullscreen(true).ok() && eventually([&] { return st().fullscreen; }), "fullscreen observable");
  check(win.set_fullscreen(false).ok() && eventually([&] { return !st().fullscreen; }), "fullscreen off observable");
  // The inner size must match exactly, while the position may be 2 pixels off for rounding.
  auto centred = [&](int w0, int h0) {
    auto s = st();
    // Uses the outer size, as the frame is centred together with the content. With a monitor area
    // at x 0 that is 1280 wide and an outer width of 640, want_x is (1280 - 640) / 2 = 320.
    int want_x = s.monitor_x + (s.monitor_width - s.outer_width) / 2;
    int want_y = s.monitor_y + (s.monitor_height - s.outer_height) / 2;
    return !s.maximized && !s.fullscreen && s.inner_width == w0 && s.inner_height == h0 &&
           std::abs(s.x - want_x) <= 2 && std::abs(s.y - want_y) <= 2;
  };
  auto describe = [&] {
    auto s = st();
    std::ostringstream o;
    o << s.inner_width << "x" << s.inner_height << " at " << s.x << "," << s.y << " outer "
      << s.outer_width << "x" << s.outer_height << " area " << s.monitor_x << "," << s.monitor_y << " "
      << s.monitor_width << "x" << s.monitor_height << (s.maximized ? " max" : "") << (s.fullscreen ? " fs" : "");
    return o.str();
  };
  check(win.set_inner_size(640, 480).ok() && win.center().ok() &&
        eventually([&] { return centred(640, 480); }), "size and centre: " + describe());
  // By now the window has been maximized, made fullscreen, resized and centred, so at least one
  // event of each kind is due.
  check(resized.load() > 0, "resized event delivered");
  check(moved.load() > 0, "moved event delivered");
  // Focus moves to a second window and back; closing it reports close-requested, destroyed.
  auto other = app.window_builder("w2", local_page("blank.html")).inner_size(300, 200).build();
  check(other.ok(), "second window built");
  if (other.ok()) {
    std::atomic<int> close_requested{0}, destroyed{0};
    (void)other.value().on_event([&](const tolve::framework::WindowEvent& e) {
      if (e.kind == tolve::framework::WindowEvent::Kind::kCloseRequested) ++close_requested;
      // Counts the end only if exactly one close request came before it, so destroyed == 1 proves
      // the order as well as the event.
      if (e.kind == tolve::framework::WindowEvent::Kind::kDestroyed && close_requested.load() == 1) ++destroyed;
    });
    check(eventually([&] { return unfocused.load() > 0; }), "focus lost to the new window");
    // The first window may have gained focus earlier, so the check asks for an event beyond this
    // count and not just for a count above zero.
    int before = focused.load();
    check(win.set_focus().ok() && eventually([&] { return focused.load() > before && st().focused; }),
          "focus gained back");
    // The handler refers to counters in this block; waiting for the destroyed event keeps them
    // alive until it has come.
    check(other.value().close().ok() && eventually([&] { return destroyed.load() == 1; }),
          "close requested, then destroyed");
  }
  auto big = app.window_builder("w3", local_page("blank.html")).maximized(true).build();
  check(big.ok() && eventually([&] { return big.value().state().value().maximized; }), "built maximized");
  auto hidden = app.window_builder("w4", local_page("blank.html")).visible(false).build();
  check(hidden.ok() && !hidden.value().state().value().visible, "built hidden");
  check(hidden.ok() && hidden.value().show().ok() && eventually([&] { return hidden.value().state().value().visible; }),
        "shown later");
  // From maximized and fullscreen back to a normal, centred window of a given size.
  (void)win.maximize();
  (void)win.set_fullscreen(true);
  // Fullscreen must be reached before it is undone; otherwise the way back would start from a
  // state the window never had.
  check(eventually([&] { return st().fullscreen; }), "fullscreen again");
  (void)win.set_fullscreen(false);
  (void)win.unmaximize();
  (void)win.set_inner_size(700, 500);
  (void)win.center();
  check(eventually([&] { return centred(700, 500); }), "normal, sized and centred after maximized+fullscreen: " + describe());
  check(win.set_decorations(false).ok() && eventually([&] { return !st().decorated; }), "decorations off");
  (void)win.set_decorations(true);
  // From 700 x 500, a resize below the minimum ends at the minimum itself: a resize that was
  // ignored stays larger, one that broke through is smaller.
  (void)win.set_inner_size(100, 100);
  // 480 x 360 is the minimum that main gives this window when it is built.
  check(eventually([&] { auto s = st(); return s.inner_width == 480 && s.inner_height == 360; }),
        "minimum inner size holds: " + describe());
  // "!ok() == false" is true exactly when the call succeeded: the size is held at the minimum
  // without an error being returned.
  check(!win.set_inner_size(100, 100).ok() == false, "resize below the minimum is no error");
  finish(app);
}

// A loopback port on which nothing listens.
int closed_port() {
  // Lets the kernel choose a free port, since the zeroed address asks for port 0, then reads the
  // number back and closes the socket, so that a connection to it is refused.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  // The port is stored in network byte order and has to be converted before it goes into an
  // address.
  return ntohs(a.sin_port);
}

// A port that accepts connections (the kernel completes them) but never answers.
int silent_port() {
  // This socket stays open for the life of the process: closing it would turn the silent port into
  // one that refuses connections.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Connections wait in this queue and are not accepted, so a request sent to the port gets no
  // answer and the load hangs.
  listen(s, 16);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Navigations of the window built without a first address ("later").
std::mutex g_later_m;
// Filled by the handler that main attaches before navigation() starts, and guarded by g_later_m,
// since the handler and the checker run on different threads.
std::vector<tolve::framework::NavigationCompleted> g_later_seen;

void navigation(tolve::framework::AppHandle app) {
  auto w = app.window("nav");
  if (!w.ok()) return finish(app);
  auto wv = w.value().webview();
  // Guards seen, which the navigation handler appends to while the checker thread searches it.
  std::mutex m;
  std::vector<tolve::framework::NavigationCompleted> seen;
  check(wv.on_navigation_completed([&](tolve::framework::WebViewHandle, const tolve::framework::NavigationCompleted& nc) {
    std::lock_guard<std::mutex> l(m);
    std::fprintf(stderr, "navigation completed: %s %d %s %s\n", nc.is_success ? "success" : "failure",
                 int(nc.web_error_status), nc.uri.c_str(), nc.error_message.c_str());
    seen.push_back(nc);
  }).ok(), "navigation handler added");
  // The first completion for `address` (events of other loads may come in between).
  auto completion = [&](const std::string& address) -> std::optional<tolve::framework::NavigationCompleted> {
    std::optional<tolve::framework::NavigationCompleted> found;
    // The return value is not needed: found stays empty if nothing matched within 15 s. Because
    // the first match wins, each load under test needs an address not used before, hence
    // "/builtin", "/again" and "?after".
    eventually([&] {
      std::lock_guard<std::mutex> l(m);
      for (const auto& nc : seen)
        if (nc.uri == address) { found = nc; return true; }
      return false;
    }, 15s);
    return found;
  };
  auto status_text = [](const std::optional<tolve::framework::NavigationCompleted>& nc) {
    return nc ? " (got " + std::string(nc->is_success ? "success" : "failure") + " " +
                    std::to_string(int(nc->web_error_status)) + ")"
              : " (nothing)";
  };
  auto first = completion("app://localhost/fw/blank.html");
  check(first && first->is_success, "the first page loads");
  // The engine's own error page: a failure is reported, its error page is not.
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_port());
  check(wv.navigate(tolve::url::parse(closed + "/builtin").value()).ok(), "navigate with the engine error page on");
  auto builtin = completion(closed + "/builtin");
  check(builtin && !builtin->is_success && builtin->web_error_status == tolve::framework::WebErrorStatus::kCannotConnect,
        "failure reported with the engine error page on" + status_text(builtin));
  // Gives the engine's error page time to report a navigation, if it were going to. The failure
  // must still be the last entry afterwards.
  std::this_thread::sleep_for(1s);
  {
    std::lock_guard<std::mutex> l(m);
    check(seen.back().uri == closed + "/builtin", "the engine's error page reports no navigation (last: " +
          seen.back().uri + ")");
  }
  // Without the engine's page (so that no error page races the next navigation).
  check(wv.set_builtin_error_page(false).ok(), "engine error page off");
  // Starts a load that cannot succeed and checks the status reported for exactly this address.
  // Addresses are compared as text, so the root page has to be given with its slash.
  auto expect_failure = [&](const std::string& address, tolve::framework::WebErrorStatus want) {
    check(wv.navigate(tolve::url::parse(address).value()).ok(), "navigate to " + address);
    auto nc = completion(address);
    check(nc && !nc->is_success && nc->web_error_status == want,
          address + " reports " + std::to_string(int(want)) + status_text(nc));
  };
  expect_failure(closed + "/", tolve::framework::WebErrorStatus::kCannotConnect);
  // The top-level name "invalid" is reserved and does not resolve, so the failure comes from the
  // name lookup and not from the connection.
  expect_failure("https://no-such-host.invalid/", tolve::framework::WebErrorStatus::kHostNameNotResolved);
  // A load that never gets an answer, replaced by another navigation.
  const std::string slow = "http://127.0.0.1:" + std::to_string(silent_port()) + "/slow";
  check(wv.navigate(tolve::url::parse(slow).value()).ok(), "slow load started");
  // Lets the slow load get under way, so that the next call replaces a running load.
  std::this_thread::sleep_for(500ms);
  // The query keeps this load apart from the first one of blank.html, which is still in seen.
  const std::string after = "app://localhost/fw/blank.html?after";
  check(wv.navigate(tolve::url::parse(after).value()).ok(), "replacing navigation");
  auto replaced = completion(slow);
  check(replaced && !replaced->is_success && replaced->web_error_status == tolve::framework::WebErrorStatus::kOperationCanceled,
        "replaced navigation reports 14" + status_text(replaced));
  auto loaded = completion(after);
  check(loaded && loaded->is_success, "the replacing page loads" + status_text(loaded));
  // A page of our own from the handler.
  check(wv.on_navigation_completed([](tolve::framework::WebViewHandle h, const tolve::framework::NavigationCompleted& nc) {
    // A cancelled load has been replaced by another one; answering it with the offline page would
    // push that one aside in turn.
    if (!nc.is_success && nc.web_error_status != tolve::framework::WebErrorStatus::kOperationCanceled)
      (void)h.navigate_to_string("<!doctype html><title>offline</title><p>offline " +
                                 std::to_string(int(nc.web_error_status)) + "</p>");
  }).ok(), "offline handler added");
  // The recording handler from the start is still attached next to the offline handler, so
  // completion() sees both this failure and the string page that follows it.
  expect_failure(closed + "/again", tolve::framework::WebErrorStatus::kCannotConnect);
  auto offline = completion("about:blank");
  check(offline && offline->is_success, "the string page counts as a successful navigation");
  auto u = wv.url();
  check(u.ok() && u.value() == "about:blank", "string page address is about:blank: " + (u.ok() ? u.value() : u.error()));
  {
    // The engine's error pages are no navigations of their own.
    std::lock_guard<std::mutex> l(m);
    // Looks back over the whole run. rfind(closed, 0) == 0 is a prefix test, so it covers each
    // path tried on the closed port.
    int stray = 0;
    for (const auto& nc : seen)
      if (nc.is_success && (nc.uri.rfind(closed, 0) == 0 || nc.uri.find("no-such-host") != std::string::npos ||
                            nc.uri == slow))
        ++stray;
    check(stray == 0, "no success reported for a failed address");
  }
  // A web view built without an address has loaded nothing meanwhile; its first navigation
  // may open a page of the asset table.
  auto later = app.window("later");
  check(later.ok(), "the window without a first address exists");
  if (later.ok()) {
    auto lv = later.value().webview();
    {
      std::lock_guard<std::mutex> l(g_later_m);
      // main attached the recording handler right after building the window, so a load started
      // without an address would have been listed here.
      check(g_later_seen.empty(), "nothing loaded without a first address");
    }
    auto lu = lv.url();
    // The call succeeds with an empty text: having no address yet is not an error.
    check(lu.ok() && lu.value().empty(), "no address before the first navigation");
    check(lv.navigate(local_page("blank.html?later")).ok(), "first navigation to a local page");
    check(eventually([&] {
      std::lock_guard<std::mutex> l(g_later_m);
      // Exactly one entry is allowed, so an extra blank load before the local page would make this
      // fail.
      return g_later_seen.size() == 1 && g_later_seen[0].is_success &&
             g_later_seen[0].uri == "app://localhost/fw/blank.html?later";
    }, 15s), "the first navigation loads the local page");
  }
  finish(app);
}

// Compares what each window was told with the entries of table_for_acl(). The pages post their
// results to the fake platform, because a page that is refused IPC could not report through it.
void acl(tolve::framework::AppHandle app, tolve::test::FakePlatform& platform) {
  // id -> expected result
  std::map<std::string, Json> want = {
      {"main", {{"ok", "probe-ok"}}},
      {"grp-1", {{"ok", "probe-ok"}}},
      {"other", {{"err", "Command probe not allowed by ACL"}}},
      {"loc-1", {{"ok", "probe-ok"}}},
      {"loc-2", {{"err", "Command probe not allowed by ACL"}}},
      {"grp-2", {{"err", "Command probe not allowed by ACL"}}},
      {"grp-3", {{"ok", "probe-ok"}}},
      {"grp-4", {{"err", "Command probe not allowed by ACL"}}},
      {"grp-5", {{"err", "Command probe not allowed by ACL"}}},
      {"grp-6", {{"err", "Command probe not allowed by ACL"}}},
  };
  // Ten windows plus two extra reports from "main" make twelve.
  std::size_t expected = want.size() + 2;  // plus the frame's and the no-cors report
  auto reports = platform.reports(int(expected), 30s);
  // Too few reports may mean that a page never loaded; the list of requests shows how far the
  // windows got.
  if (reports.size() < expected) {
    for (const auto& r : platform.requests())
      std::fprintf(stderr, "platform saw: %s %s://%s%s\n", r.method.c_str(), r.scheme.c_str(),
                   r.host.c_str(), r.target.c_str());
  }
  std::map<std::string, Json> got;
  for (const auto& r : reports) {
    // With exceptions switched off, a body that is not JSON parses to a value that is no object,
    // so the next line skips it.
    auto j = Json::parse(r.body, nullptr, false);
    if (j.is_object() && j.contains("id")) got[j["id"].get<std::string>()] = j;
  }
  // Runs over the expected ids, so a window that stayed silent counts as a failure too.
  for (const auto& [id, res] : want) {
    auto it = got.find(id);
    check(it != got.end(), id + " reported");
    if (it != got.end()) check_eq(it->second["res"], res, id + " (" + it->second.value("where", "") + ")");
  }
  auto frame = got.find("main-frame");
  check(frame != got.end(), "foreign frame reported");
  if (frame != got.end()) {
    check_eq(frame->second["bridge"], "undefined", "no bridge in a foreign frame");
    // The body is compared as raw text. The error travels as a JSON string, so its quotation marks
    // belong to the expected value.
    check_eq(frame->second["res"]["body"], "\"Command probe not allowed by ACL\"",
             "a foreign frame in an admitted page is refused");
  }
  // Proves that the request was really sent; without it, the zero count checked next would show
  // nothing.
  check(got.count("main-nocors") == 1, "no-cors request sent");
  check_eq(g_nocors_calls.load(), 0, "a request without Origin reaches no handler");
  finish(app);
}

}  // namespace

// Prepares the context, lets setup open the windows of one scenario and start its checker thread,
// and then gives the main thread to the application. Exit codes: 64 for a missing argument, 2 for
// a failed preparation, 3 for a stuck run, 4 for a refused exit request, 1 for failed checks or a
// failed run. The exit scenario ends with 7.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fw_e2e ipc|events|handles|window|navigation|exit|acl\n");
    return 64;
  }
  std::string scenario = argv[1];
  // Web data of this run stays in a folder of its own.
  tolve::test::TempDir web_data;
  // Set before the application is built, so that it starts with these folders. Declared after
  // web_data, both objects are destroyed before it.
  tolve::test::ScopedEnv data_home("XDG_DATA_HOME", web_data.path().string());
  tolve::test::ScopedEnv cache_home("XDG_CACHE_HOME", web_data.path().string());

  std::unique_ptr<tolve::test::FakePlatform> platform;
  if (scenario == "acl") {
    tolve::test::FakePlatformOptions o;
    o.pages = {FW_PAGES_DIR};
    // Port 80 is the one implied by the plain http address of "grp-5".
    o.http_ports = {80};
    platform = std::make_unique<tolve::test::FakePlatform>(o);
    if (!platform->start()) {
      std::fprintf(stderr, "fake platform: %s\n", platform->start_error().c_str());
      return 2;
    }
  }

  tolve::framework::Config config{.product_name = "fw-e2e", .identifier = "io.example.fwe2e", .version = "0.1.0"};
  // Pairs the fake platform's certificate with its host names, so that the https pages of the acl
  // scenario can load.
  config.trusted_certificates = {{tolve::test::FakePlatform::server_certificate(),
                                  tolve::test::FakePlatform::host_names()}};
  // ipc() sends one body of exactly this size and one above it, and expects the number 2097152 in
  // the error text.
  config.max_ipc_body = 2 << 20;
  tolve::framework::CapabilityTable table = scenario == "acl" ? table_for_acl() : table_for_local_pages();
  tolve::framework::Context context(config, page_assets(), tolve::framework::Icon{}, std::move(table), {});

  // A stuck scenario must not wait for the CTest time-out.
  std::thread([] {
    // _Exit ends the process without running destructors, which could themselves block when a
    // scenario is stuck.
    std::this_thread::sleep_for(90s);
    std::fprintf(stderr, "FAIL: the scenario did not finish\n");
    std::_Exit(3);
  }).detach();

  auto builder = tolve::framework::AppBuilder::with_defaults();
  builder.invoke_handler(handle);
  // Captures by reference, which holds because scenario and platform live in main until run() has
  // ended.
  builder.setup([&](tolve::framework::AppHandle& app) -> tolve::Result<void> {
    std::function<void(tolve::framework::AppHandle)> run;
    if (scenario == "ipc") {
      (void)open(app, "main", local_page("ipc.html"));
      run = ipc;
    } else if (scenario == "events") {
      (void)open(app, "one", tolve::framework::Address::local("fw/events.html?who=one"));
      (void)open(app, "two", tolve::framework::Address::local("fw/events.html?who=two"));
      (void)open(app, "stale", tolve::framework::Address::local("fw/stale.html?doc=A"));
      run = events;
    } else if (scenario == "handles") {
      (void)open(app, "keep", local_page("blank.html"));
      (void)open(app, "gone", local_page("blank.html"));
      run = handles;
    } else if (scenario == "window") {
      // The minimum is what window_state() later runs into when it asks for 100 x 100.
      auto w = app.window_builder("w", local_page("blank.html")).inner_size(800, 600)
                   .min_inner_size(480, 360).build();
      check(w.ok(), "window built");
      run = window_state;
    } else if (scenario == "navigation") {
      (void)open(app, "nav", local_page("blank.html"));
      // The handler is attached here and not in navigation(), so that a load at start-up would be
      // recorded as well.
      if (auto later = open(app, "later", tolve::framework::Address::none()); later.ok())
        (void)later.value().webview().on_navigation_completed(
            [](tolve::framework::WebViewHandle, const tolve::framework::NavigationCompleted& nc) {
              std::lock_guard<std::mutex> l(g_later_m);
              g_later_seen.push_back(nc);
            });
      run = navigation;
    } else if (scenario == "exit") {
      // The exit request ends the process with its code (checked by the test's command).
      (void)open(app, "main", local_page("blank.html"));
      // 7 is used by no other path of this program, so the test can tell a working exit request
      // from any other ending.
      run = [](tolve::framework::AppHandle a) {
        std::this_thread::sleep_for(200ms);
        if (!a.exit(7).ok()) std::_Exit(4);
      };
    } else if (scenario == "acl") {
      // Each window varies one condition. "other" has a label without an entry, and "loc-2" and
      // "grp-2" swap the remote and local origin. "grp-3" matches the host wildcard and "grp-4" is
      // a foreign host. "grp-5" has the right host but http in place of https, and in "grp-6" the
      // admitted host name is only the beginning of a longer one.
      const std::string app_page = "https://app.tolve.test/fw/acl.html?id=";
      (void)open(app, "main", remote_page(app_page + "main&frame=1&nocors=1"));
      (void)open(app, "grp-1", remote_page(app_page + "grp-1"));
      (void)open(app, "other", remote_page(app_page + "other"));
      (void)open(app, "loc-1", tolve::framework::Address::local("fw/acl.html?id=loc-1"));
      (void)open(app, "loc-2", remote_page(app_page + "loc-2"));
      (void)open(app, "grp-2", tolve::framework::Address::local("fw/acl.html?id=grp-2"));
      (void)open(app, "grp-3", remote_page("https://a.b.tolve.test/fw/acl.html?id=grp-3"));
      (void)open(app, "grp-4", remote_page("https://evil.test/fw/acl.html?id=grp-4"));
      (void)open(app, "grp-5", remote_page("http://app.tolve.test/fw/acl.html?id=grp-5"));
      (void)open(app, "grp-6", remote_page("https://app.tolve.test.evil.test/fw/acl.html?id=grp-6"));
      // A plain pointer is enough for the checker thread, as main keeps the platform until the
      // application ends.
      auto* p = platform.get();
      run = [p](tolve::framework::AppHandle a) { acl(a, *p); };
    } else {
      // Leaves setup with an error before a checker thread is started.
      return tolve::error("unknown scenario " + scenario);
    }
    // Started after the windows have been opened, so the scenario can find them by label. It needs
    // a thread of its own because its waits would block the loop; run and app are copied into it.
    std::thread(run, app).detach();
    return tolve::success();
  });
  // Hands back an error, so getting past this line means that the run failed; a finished scenario
  // ends through app.exit().
  tolve::Error e = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "run failed: %s\n", e.message.c_str());
  return 1;
}
