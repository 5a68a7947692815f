// The page script and the offline page in a real WebKitGTK web view, against the fake
// platform (HTTPS on 443, plain HTTP on 8080) inside a private network namespace whose
// /etc/hosts maps the test host names to this loopback. Run one suite per process
// (--gtest_filter=Suite.*), as CTest does.
//
// Each test builds its own web view, so each gets a fresh session storage. The page script is
// injected as the shell injects it: the prefix that names the start address, then the script,
// at document start in the top frame. A stand-in for the framework's page object
// (window.__SHELL__) is injected before it where a test needs one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "page/page.h"
#include "shell_core/script.h"
#include "test_support/fake_platform.h"

using nlohmann::json;

namespace {

const std::string kPanel = "https://app.tolve.test/app/pellory?standalone=1&sv=1.0.0.13";
const std::string kLauncher = "https://app.tolve.test/";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the main loop until `done` holds or `seconds` have passed; gives whether it holds.
template <typename F>
bool spin_until(F done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

// The fake platform, started once for the whole run: HTTPS on 443, plain HTTP on 8080.
class FakePlatformEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    platform_ = std::make_unique<tolve::test::FakePlatform>(tolve::test::FakePlatformOptions{
        .pages = {PAGE_TEST_PAGES}, .https_ports = {443}, .http_ports = {8080}});
    ASSERT_TRUE(platform_->start()) << platform_->start_error();
  }
  void TearDown() override { platform_.reset(); }

 private:
  std::unique_ptr<tolve::test::FakePlatform> platform_;
};

WebKitWebContext* shared_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* c = webkit_web_context_new_ephemeral();
    GError* err = nullptr;
    const std::string leaf = tolve::test::FakePlatform::tls_dir() + "/server.pem";
    GTlsCertificate* cert = g_tls_certificate_new_from_file(leaf.c_str(), &err);
    if (cert == nullptr) {
      ADD_FAILURE() << "cannot read " << leaf << ": " << err->message;
      return c;
    }
    for (const char* host : {"app.tolve.test", "kelvo.tolve.test", "other.tolve.test",
                             "a.b.tolve.test", "tolve.test", "evil.test",
                             "app.tolve.test.evil.test", "eviltolve.test", "localhost",
                             "127.0.0.1"}) {
      webkit_web_context_allow_tls_certificate_for_host(c, cert, host);
    }
    g_object_unref(cert);
    return c;
  }();
  return context;
}

// The main-window script as the shell composes it around the page script.
std::string main_window_script(const std::string& start) {
  return tolve::shell_core::main_window_script(start, "", tolve::page::page_script());
}

// A stand-in for the framework's page object: records every call in window.__test.calls and
// answers tts_available with `available` after `delay_ms` (or rejects when `reject`).
std::string shell_stub(bool available, int delay_ms = 0, bool reject = false) {
  return R"JS(
    window.__test = { calls: [], pongs: [] };
    window.__SHELL__ = { core: { invoke: function (cmd, args) {
      window.__test.calls.push([cmd, args]);
      if (cmd !== "tts_available") return Promise.resolve(null);
      return new Promise(function (resolve, reject) {
        setTimeout(function () { )JS" +
         std::string(reject ? "reject('denied');" : available ? "resolve(true);" : "resolve(false);") +
         " }, " + std::to_string(delay_ms) + R"JS(); });
    } } };
    addEventListener("message", function (e) {
      if (e.data && e.data.type === "tolve.tts.pong") window.__test.pongs.push(e.origin);
    });
  )JS";
}

struct Script {
  std::string source;
  bool all_frames = false;
};

// One window with one web view and its own session storage.
class View {
 public:
  explicit View(const std::vector<Script>& scripts) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    for (const Script& s : scripts) {
      WebKitUserScript* us = webkit_user_script_new(
          s.source.c_str(),
          s.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, us);
      webkit_user_script_unref(us);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_context(),
                                         "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, View* self) {
                       self->last_load_event_ = std::chrono::steady_clock::now();
                       if (e == WEBKIT_LOAD_FINISHED) ++self->loads_finished_;
                     }),
                     this);
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* err, View* self) {
                       self->last_load_event_ = std::chrono::steady_clock::now();
                       return self->on_failed ? self->on_failed(uri, err) : FALSE;
                     }),
                     this);
    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                    View* self) -> gboolean {
                       if (t != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                       WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(d));
                       self->navigations.push_back(
                           {webkit_uri_request_get_uri(webkit_navigation_action_get_request(a)),
                            std::chrono::steady_clock::now()});
                       if (!self->block_navigations) return FALSE;
                       webkit_policy_decision_ignore(d);
                       return TRUE;
                     }),
                     this);
  }
  ~View() { gtk_widget_destroy(window_); }
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Loads `uri` and waits until loading has been quiet for a moment, so that a navigation
  // the page script starts at document start has run its course. Gives the address then.
  std::string load(const std::string& uri) {
    const int before = loads_finished_;
    webkit_web_view_load_uri(view_, uri.c_str());
    settle(before);
    return this->uri();
  }

  void settle(int finished_before) {
    const bool ok = spin_until(
        [&] {
          return loads_finished_ > finished_before && !webkit_web_view_is_loading(view_) &&
                 std::chrono::steady_clock::now() - last_load_event_ > std::chrono::milliseconds(400);
        },
        15);
    EXPECT_TRUE(ok) << "loading did not settle; at " << uri();
  }

  std::string uri() const {
    const char* u = webkit_web_view_get_uri(view_);
    return u != nullptr ? u : "";
  }

  // Runs `body` as the body of an async function in the page and gives its JSON value.
  json js(const std::string& body) {
    const std::string wrapped = "return (async () => {\n" + body +
                                "\n})().then(v => JSON.stringify(v === undefined ? null : v));";
    struct Out {
      bool done = false;
      std::string text, error;
    } out;
    webkit_web_view_call_async_javascript_function(
        view_, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                             result, &err);
          if (v == nullptr) {
            o->error = err->message;
            g_error_free(err);
          } else {
            char* s = jsc_value_to_string(v);
            o->text = s;
            g_free(s);
            g_object_unref(v);
          }
          o->done = true;
        },
        &out);
    if (!spin_until([&] { return out.done; }, 20)) {
      ADD_FAILURE() << "script did not finish: " << body;
      return nullptr;
    }
    if (!out.error.empty()) {
      ADD_FAILURE() << "script failed: " << out.error << "\n" << body;
      return nullptr;
    }
    return json::parse(out.text);
  }

  WebKitWebView* web_view() const { return view_; }

  struct Navigation {
    std::string uri;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Navigation> navigations;
  bool block_navigations = false;
  std::function<gboolean(const char*, GError*)> on_failed;

 private:
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int loads_finished_ = 0;
  std::chrono::steady_clock::time_point last_load_event_ = std::chrono::steady_clock::now();
};

// ---- the scope guard ---------------------------------------------------------------------

TEST(ScopeGuard, TargetRuleInTheWebView) {
  View view({{main_window_script(kPanel)}});
  ASSERT_EQ(view.load(kPanel), kPanel);
  const json table = json::parse(read_file(PAGE_TEST_SCOPE_CASES));
  const json got = view.js("const t = " + table.dump() + R"JS(;
    const P = (v) => (v === "P" ? t.P : v);
    return t.cases.map(([name, s, h, r]) => window.__vxScopeTarget(P(s), P(h), P(r)));)JS");
  ASSERT_EQ(got.size(), table["cases"].size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const json& c = table["cases"][i];
    const std::string want = c[4] == "P" ? kPanel : c[4].get<std::string>();
    EXPECT_EQ(got[i], want) << c[0];
  }
}

std::string bounce_record(View& view) {
  const json r = view.js("return sessionStorage.getItem('tolve.scope.bounce');");
  return r.is_string() ? r.get<std::string>() : "(none)";
}

TEST(ScopeGuard, BouncesThreeTimesWithinFifteenSecondsThenStays) {
  View view({{main_window_script(kPanel)}});
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("bounce " + std::to_string(n));
    EXPECT_EQ(view.load(kLauncher), kPanel);
    const json record = json::parse(bounce_record(view));
    EXPECT_EQ(record["n"], n);
    EXPECT_EQ(bounce_record(view).rfind("{\"n\":", 0), 0u) << "n is written first";
    // The launcher page's entry was replaced: each load here adds one entry, not two.
    EXPECT_EQ(view.js("return history.length;"), n);
  }
  EXPECT_EQ(view.load(kLauncher), kLauncher) << "a fourth bounce within 15 s";
  EXPECT_EQ(json::parse(bounce_record(view))["n"], 3);

  // The clock is the record's: a last bounce 13 s ago still counts, one in the future too.
  view.js("sessionStorage.setItem('tolve.scope.bounce', JSON.stringify({n: 3, t: Date.now() - 13000}));");
  EXPECT_EQ(view.load(kLauncher + "index.html"), kLauncher + "index.html");
  view.js("sessionStorage.setItem('tolve.scope.bounce', JSON.stringify({n: 3, t: Date.now() + 60000}));");
  EXPECT_EQ(view.load(kLauncher + "home"), kLauncher + "home");

  // After a quiet 15 s the next bounce is the first again.
  view.js("sessionStorage.setItem('tolve.scope.bounce', JSON.stringify({n: 3, t: Date.now() - 15001}));");
  EXPECT_EQ(view.load(kLauncher), kPanel);
  EXPECT_EQ(json::parse(bounce_record(view))["n"], 1);

  // A fraction is dropped from n; a record without a number n counts as none.
  view.js("sessionStorage.setItem('tolve.scope.bounce', JSON.stringify({n: 2.9, t: Date.now()}));");
  EXPECT_EQ(view.load(kLauncher), kPanel);
  EXPECT_EQ(json::parse(bounce_record(view))["n"], 3);
  view.js("sessionStorage.setItem('tolve.scope.bounce', JSON.stringify({n: '3', t: Date.now()}));");
  EXPECT_EQ(view.load(kLauncher), kPanel);
  EXPECT_EQ(json::parse(bounce_record(view))["n"], 1);
}

TEST(ScopeGuard, LeavesPagesOutsideTheRuleAlone) {
  View view({{main_window_script(kPanel)}});
  for (const std::string& uri :
       {kLauncher + "?auth=", kLauncher + "?next=%2Fapp%2Fkelvo", kLauncher + "app/kelvo",
        std::string("https://kelvo.tolve.test/"), std::string("http://app.tolve.test:8080/"),
        kPanel + "&x=1"}) {
    EXPECT_EQ(view.load(uri), uri);
  }
  EXPECT_EQ(bounce_record(view), "(none)");
}

TEST(ScopeGuard, InvalidRecordFallsBackToTheAddressCounter) {
  View view({{main_window_script(kPanel)}});
  ASSERT_EQ(view.load(kPanel), kPanel);
  view.js("sessionStorage.setItem('tolve.scope.bounce', '{n: 1');");
  EXPECT_EQ(view.load(kLauncher), kPanel + "&vxb=1");
  EXPECT_EQ(bounce_record(view), "{n: 1") << "the fallback writes no record";
}

TEST(ScopeGuard, WithoutSessionStorageTheAddressCarriesTheCount) {
  // Session storage that refuses every use, as in a page where it is switched off.
  const std::string no_storage = R"JS(
    Object.defineProperty(window, "sessionStorage", {
      configurable: true, get: function () { throw new DOMException("denied", "SecurityError"); }
    });)JS";
  View view({{no_storage}, {main_window_script(kPanel)}});
  EXPECT_EQ(view.load(kLauncher), kPanel + "&vxb=1");
  EXPECT_EQ(view.load(kLauncher + "?vxb=1"), kPanel + "&vxb=2");
  EXPECT_EQ(view.load(kLauncher + "?vxb=2"), kLauncher + "?vxb=2");
  EXPECT_EQ(view.load(kLauncher + "?x=1&vxb=7"), kLauncher + "?x=1&vxb=7");
  // The first "?vxb=" or "&vxb=" with digits counts, in the fragment too; others do not.
  EXPECT_EQ(view.load(kLauncher + "#?vxb=1"), kPanel + "&vxb=2");
  EXPECT_EQ(view.load(kLauncher + "?xvxb=5&vxb=&vxb=1"), kPanel + "&vxb=2");

  // A start address that already has vxb gets it replaced, in form encoding.
  View other({{no_storage}, {main_window_script("https://app.tolve.test/app/pellory?vxb=9&q=a b")}});
  EXPECT_EQ(other.load(kLauncher + "?vxb=1"), "https://app.tolve.test/app/pellory?vxb=2&q=a+b");
}

TEST(ScopeGuard, ActsInTheTopFrameOnly) {
  // Injected into every frame here, so that the guard's own check is what keeps the
  // launcher page in the frame where it is.
  View view({{main_window_script(kPanel), true}});
  ASSERT_EQ(view.load(kPanel), kPanel);
  const json frame = view.js(R"JS(
    const f = document.createElement("iframe");
    f.src = "https://app.tolve.test/";
    await new Promise((resolve) => { f.onload = resolve; document.body.appendChild(f); });
    await new Promise((resolve) => setTimeout(resolve, 500));
    return { href: f.contentWindow.location.href,
             guard: f.contentWindow.__VX_SCOPE_GUARD__ === true,
             record: sessionStorage.getItem("tolve.scope.bounce") };)JS");
  EXPECT_EQ(frame["href"], kLauncher);
  EXPECT_EQ(frame["guard"], true) << "the script ran in the frame";
  EXPECT_EQ(frame["record"], nullptr);
  EXPECT_EQ(view.uri(), kPanel);
}

TEST(ScopeGuard, NoStartAddressNoAction) {
  View view({{std::string(tolve::page::page_script())}});
  EXPECT_EQ(view.load(kLauncher), kLauncher);
  EXPECT_EQ(view.js("return typeof window.__vxScopeTarget;"), "function");
}

// ---- the speech bridge -------------------------------------------------------------------

// Posts `messages` from the page to itself, then waits for the bridge and the stand-in to
// answer; gives the calls the stand-in saw and the pongs the page got.
const char* kPostAndCollect = R"JS(
  const settle = () => new Promise((resolve) => setTimeout(resolve, 300));
  window.__test.calls.length = 0;
  window.__test.pongs.length = 0;
  for (const m of messages) window.postMessage(m, "*");
  await settle();
  return { calls: window.__test.calls, pongs: window.__test.pongs };)JS";

json post(View& view, const json& messages) {
  return view.js("const messages = " + messages.dump() + ";\n" + kPostAndCollect);
}

json speak_calls(const json& collected) {
  json out = json::array();
  for (const json& c : collected["calls"]) {
    if (c[0] == "tts_speak") out.push_back(c[1]);
  }
  return out;
}

TEST(SpeechBridge, SpeakTextLanguageAndRateRules) {
  View view({{shell_stub(true)}, {main_window_script(kPanel)}});
  ASSERT_EQ(view.load(kPanel), kPanel);
  EXPECT_EQ(view.js("return [window.__TOLVE_DESKTOP__, window.__TOLVE_DESKTOP_BRIDGE_INSTALLED__];"),
            json::array({true, true}));
  ASSERT_EQ(post(view, json::array({{{"type", "tolve.tts.ping"}}}))["pongs"].size(), 1u);

  const std::string a400(400, 'a');
  const std::string b398(398, 'b');
  std::string emoji250, emoji200;
  for (int i = 0; i < 250; ++i) emoji250 += "\U0001F600";
  for (int i = 0; i < 200; ++i) emoji200 += "\U0001F600";
  struct Case {
    const char* name;
    json message;
    json expected;  // the tts_speak arguments, or null for no call
  } cases[] = {
      {"plain", {{"text", "salam"}}, {{"text", "salam"}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"trimmed", {{"text", "  salam \n"}}, {{"text", "salam"}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"only spaces", {{"text", "   \t "}}, nullptr},
      {"empty", {{"text", ""}}, nullptr},
      {"not a string", {{"text", 42}}, nullptr},
      {"no text", json::object(), nullptr},
      {"500 letters cut to 400", {{"text", std::string(500, 'a')}},
       {{"text", a400}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"400 letters then spaces", {{"text", a400 + "      "}},
       {{"text", a400}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"cut before trim", {{"text", "  " + std::string(399, 'b') + "c"}},
       {{"text", b398}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"cut counts UTF-16 units", {{"text", emoji250}},
       {{"text", emoji200}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"lang kept", {{"text", "x"}, {"lang", "en-US"}}, {{"text", "x"}, {"lang", "en-US"}, {"rate", 1}}},
      {"lang empty kept", {{"text", "x"}, {"lang", ""}}, {{"text", "x"}, {"lang", ""}, {"rate", 1}}},
      {"lang a number", {{"text", "x"}, {"lang", 7}}, {{"text", "x"}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"rate 2", {{"text", "x"}, {"rate", 2}}, {{"text", "x"}, {"lang", "fa-IR"}, {"rate", 2}}},
      {"rate 0.1", {{"text", "x"}, {"rate", 0.1}}, {{"text", "x"}, {"lang", "fa-IR"}, {"rate", 0.1}}},
      {"rate 0", {{"text", "x"}, {"rate", 0}}, {{"text", "x"}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"rate -1", {{"text", "x"}, {"rate", -1}}, {{"text", "x"}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"rate 2.5", {{"text", "x"}, {"rate", 2.5}}, {{"text", "x"}, {"lang", "fa-IR"}, {"rate", 1}}},
      {"rate a string", {{"text", "x"}, {"rate", "1.5"}}, {{"text", "x"}, {"lang", "fa-IR"}, {"rate", 1}}},
  };
  for (const Case& c : cases) {
    json m = c.message;
    m["type"] = "tolve.tts.speak";
    const json got = speak_calls(post(view, json::array({m})));
    EXPECT_EQ(got, c.expected.is_null() ? json::array() : json::array({c.expected})) << c.name;
  }
  // A rate that is not a number at all (NaN) cannot be written in JSON; post it from script.
  const json nan = view.js(R"JS(
    window.__test.calls.length = 0;
    window.postMessage({ type: "tolve.tts.speak", text: "x", rate: NaN }, "*");
    await new Promise((resolve) => setTimeout(resolve, 300));
    return window.__test.calls;)JS");
  EXPECT_EQ(nan, json::parse(R"([["tts_speak", {"text": "x", "lang": "fa-IR", "rate": 1}]])"));

  // Only the exact types count.
  for (const json& m : {json{{"type", "Tolve.TTS.Speak"}, {"text", "x"}},
                        json{{"type", "tolve.tts.speak "}, {"text", "x"}},
                        json{{"type", "tolve.tts.other"}, {"text", "x"}},
                        json{{"type", 5}, {"text", "x"}}, json("tolve.tts.speak"), json(nullptr)}) {
    EXPECT_EQ(post(view, json::array({m}))["calls"], json::array()) << m.dump();
  }

  // Stop after native speech was found; running the script a second time adds nothing.
  EXPECT_EQ(post(view, json::array({{{"type", "tolve.tts.stop"}}}))["calls"],
            json::parse(R"([["tts_stop", {}]])"));
  view.js("eval(" + json(std::string(tolve::page::page_script())).dump() + ");");
  EXPECT_EQ(post(view, json::array({{{"type", "tolve.tts.speak"}, {"text", "once"}}}))["calls"].size(), 1u);
}

TEST(SpeechBridge, ProbesOncePerDocument) {
  View view({{shell_stub(true, 150)}, {main_window_script(kPanel)}});
  ASSERT_EQ(view.load(kPanel), kPanel);
  // A stop before any probe calls nothing.
  EXPECT_EQ(post(view, json::array({{{"type", "tolve.tts.stop"}}}))["calls"], json::array());
  // Two quick pings and a speak while the probe is pending: one probe, one pong, no speech.
  const json quick = view.js(R"JS(
    window.__test.calls.length = 0;
    for (const type of ["tolve.tts.ping", "tolve.tts.ping", "tolve.tts.speak"])
      window.postMessage({ type, text: "early" }, "*");
    for (let i = 0; i < 100 && window.__test.pongs.length === 0; i++)
      await new Promise((resolve) => setTimeout(resolve, 30));
    await new Promise((resolve) => setTimeout(resolve, 300));
    return window.__test;)JS");
  EXPECT_EQ(quick["calls"], json::parse(R"([["tts_available", {}]])"));
  EXPECT_EQ(quick["pongs"], json::array({"https://app.tolve.test"}));
  // Once the probe has answered, pings and speech go through without another probe.
  const json later = post(view, json::array({{{"type", "tolve.tts.ping"}},
                                             {{"type", "tolve.tts.speak"}, {"text", "late"}}}));
  EXPECT_EQ(later["calls"], json::parse(R"([["tts_speak", {"text": "late", "lang": "fa-IR", "rate": 1}]])"));
  EXPECT_EQ(later["pongs"].size(), 1u);
}

TEST(SpeechBridge, NoNativeSpeechNoAnswer) {
  struct Case {
    const char* name;
    std::string stub;
    bool probes;
  } cases[] = {
      {"tts_available is false", shell_stub(false), true},
      {"tts_available rejects", shell_stub(true, 0, true), true},
      {"no page object", "window.__test = { calls: [], pongs: [] };"
                         "addEventListener('message', (e) => { if (e.data && e.data.type === 'tolve.tts.pong')"
                         " window.__test.pongs.push(e.origin); });", false},
      {"invoke throws", shell_stub(true) + "window.__SHELL__.core.invoke = function (cmd) {"
                                           " window.__test.calls.push([cmd]); throw new Error('no'); };", true},
      {"invoke gives no promise", shell_stub(true) + "window.__SHELL__.core.invoke = function (cmd) {"
                                                     " window.__test.calls.push([cmd]); return true; };", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View view({{c.stub}, {main_window_script(kPanel)}});
    ASSERT_EQ(view.load(kPanel), kPanel);
    const json got = post(view, json::array({{{"type", "tolve.tts.ping"}},
                                             {{"type", "tolve.tts.speak"}, {"text", "x"}},
                                             {{"type", "tolve.tts.stop"}},
                                             {{"type", "tolve.tts.ping"}}}));
    EXPECT_EQ(got["pongs"], json::array());
    EXPECT_EQ(got["calls"].size(), c.probes ? 1u : 0u) << got.dump();
    if (c.probes) {
      EXPECT_EQ(got["calls"][0][0], "tts_available");
    }
  }
}

TEST(SpeechBridge, AnswersTrustedOriginsOnly) {
  // Served over plain HTTP, so that frames over HTTP are not blocked as mixed content.
  const std::string top = "http://app.tolve.test:8080/app/pellory";
  View view({{shell_stub(true)}, {main_window_script(kPanel)}});
  ASSERT_EQ(view.load(top), top);
  // The page's own message probes first, so that each frame's speech is not dropped as
  // coming while the probe is pending.
  ASSERT_EQ(post(view, json::array({{{"type", "tolve.tts.ping"}}}))["pongs"].size(), 1u);
  struct Case {
    std::string frame;
    bool trusted;
    bool sandboxed = false;
  } cases[] = {
      {"https://other.tolve.test/app/frame.html", true},
      {"http://a.b.tolve.test:8080/app/frame.html", true},
      {"https://tolve.test/app/frame.html", true},
      {"http://localhost:8080/app/frame.html", true},
      {"https://127.0.0.1/app/frame.html", true},
      {"https://eviltolve.test/app/frame.html", false},
      {"https://evil.test/app/frame.html", false},
      {"https://app.tolve.test.evil.test/app/frame.html", false},
      {"http://app.tolve.test:8080/app/frame.html", false, true},  // origin "null"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const json messages = json::array({{{"type", "tolve.tts.ping"}},
                                       {{"type", "tolve.tts.speak"}, {"text", c.frame}}});
    const json got = view.js("const src = " + json(c.frame).dump() + ", sandboxed = " +
                             (c.sandboxed ? "true" : "false") + ", messages = " + messages.dump() +
                             R"JS(;
      window.__test.calls.length = 0;
      let pongs = 0;
      const f = document.createElement("iframe");
      if (sandboxed) f.sandbox = "allow-scripts";
      let on;
      const done = new Promise((resolve) => {
        on = (e) => {
          if (e.source !== f.contentWindow || !e.data) return;
          if (e.data.type === "test.pong") pongs++;
          if (e.data.type === "test.done") resolve(e.origin);
        };
        addEventListener("message", on);
      });
      f.src = src + "#" + encodeURIComponent(JSON.stringify(messages));
      document.body.appendChild(f);
      const origin = await Promise.race([done, new Promise((r) => setTimeout(() => r("timeout"), 5000))]);
      await new Promise((resolve) => setTimeout(resolve, 300));
      removeEventListener("message", on);
      f.remove();
      return { origin, pongs, calls: window.__test.calls };)JS");
    ASSERT_NE(got["origin"], "timeout") << "the frame did not load";
    if (c.sandboxed) {
      EXPECT_EQ(got["origin"], "null");
    }
    EXPECT_EQ(got["pongs"], c.trusted ? 1 : 0);
    json spoken = json::array();
    for (const json& call : got["calls"]) {
      if (call[0] == "tts_speak") spoken.push_back(call[1]["text"]);
    }
    EXPECT_EQ(spoken, c.trusted ? json::array({c.frame}) : json::array());
  }
}

TEST(SpeechBridge, NullOriginDocumentTrustsItselfAndAnswersToAnyOrigin) {
  View view({{shell_stub(true)}, {main_window_script(kPanel)}});
  const int before = 0;
  webkit_web_view_load_html(view.web_view(), "<!DOCTYPE html><p>opaque</p>", nullptr);
  view.settle(before);
  ASSERT_EQ(view.js("return location.origin;"), "null");
  const json got = post(view, json::array({{{"type", "tolve.tts.ping"}}}));
  EXPECT_EQ(got["pongs"], json::array({"null"}));
}

// ---- the offline page --------------------------------------------------------------------

TEST(OfflinePage, ShowsItsTextsAndRetriesTheExactAddress) {
  const std::string heading = "Pel<l>o&ry \"x\" 'y'";
  const std::string retry = kPanel + "&x=</script><script>parent.bad=1</script>&q=\"'\\\u2028\u2029&amp;";
  const std::string unreachable = "https://app.tolve.test:8443/app/pellory";
  View view({});
  const auto shown_at = std::make_shared<std::chrono::steady_clock::time_point>();
  view.on_failed = [&](const char* uri, GError* err) -> gboolean {
    if (g_error_matches(err, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    const std::string page = tolve::page::render_offline_page(heading, 12, retry);
    webkit_web_view_load_alternate_html(view.web_view(), page.c_str(), uri, nullptr);
    *shown_at = std::chrono::steady_clock::now();
    return TRUE;
  };
  view.load(unreachable);
  const json shown = view.js(R"JS(
    return { title: document.title, h1: document.querySelector("h1").textContent,
             small: document.querySelector("small").textContent, U: typeof U === "string" ? U : null,
             dir: document.documentElement.dir, lang: document.documentElement.lang,
             bad: window.bad === 1, target: new URL(U).href };)JS");
  EXPECT_EQ(shown["title"], heading);
  EXPECT_EQ(shown["h1"], heading);
  EXPECT_EQ(shown["small"], "کدِ خطا · error 12");
  EXPECT_EQ(shown["U"], retry);
  EXPECT_EQ(shown["dir"], "rtl");
  EXPECT_EQ(shown["lang"], "fa");
  EXPECT_EQ(shown["bad"], false);
  // PAGE_TEST_SCREENSHOT=file.png keeps a picture of the page, for a person to look at.
  if (std::getenv("PAGE_TEST_SCREENSHOT") != nullptr) {
    bool done = false;
    webkit_web_view_get_snapshot(
        view.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
          if (s != nullptr) {
            cairo_surface_write_to_png(s, std::getenv("PAGE_TEST_SCREENSHOT"));
            cairo_surface_destroy(s);
          }
          *static_cast<bool*>(data) = true;
        },
        &done);
    spin_until([&] { return done; }, 10);
  }

  // Hold every navigation back, so that the page stays and its timer goes on.
  const std::string target = shown["target"];
  view.block_navigations = true;
  view.navigations.clear();
  view.js("document.getElementById('r').click();");
  ASSERT_TRUE(spin_until([&] { return !view.navigations.empty(); }, 2)) << "the button went nowhere";
  EXPECT_EQ(view.navigations[0].uri, target);

  ASSERT_TRUE(spin_until([&] { return view.navigations.size() >= 2; }, 16)) << "no retry by timer";
  EXPECT_EQ(view.navigations[1].uri, target);
  const double after = std::chrono::duration<double>(view.navigations[1].at - *shown_at).count();
  EXPECT_GT(after, 9.0);
  EXPECT_LT(after, 14.0);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new FakePlatformEnvironment);
  return RUN_ALL_TESTS();
}
