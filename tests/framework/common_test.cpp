// Unit tests of the framework's engine-neutral core: argument rules, access check, routing and
// answering of IPC calls, events, the loop's task queue and the run-time. No display.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "app_core.h"
#include "fake_backend.h"
#include "framework/runtime.h"

namespace {

using tolve::framework::Json;
using tolve::framework::Payload;
using namespace std::chrono_literals;

// ---- argument rules

struct ArgCase {
  const char* name;
  Json args;            // the payload (an object), or null for a bytes payload
  const char* key;
  const char* type;     // "string", "u64", "f32", "f64", "bool", "i64"
  bool optional;
  // Read only when `error` is nullptr, so the null in the failing rows is a filler and is not
  // compared.
  Json want;            // the value, or null when `error` is set
  const char* error;    // the expected text, or nullptr
};

// Runs one row through the accessor template that its type name selects and folds the outcome into
// a Result<Json>, so that results of six different C++ types can be compared by one loop. Errors
// pass through with their text unchanged.
tolve::Result<Json> take(const ArgCase& c) {
  // Null args stand for a call that carried raw bytes. The two byte values do not matter, since
  // the expected errors speak only of the payload's kind.
  Payload p = c.args.is_null() ? Payload(std::vector<std::uint8_t>{1, 2}) : Payload(c.args);
  // The argument is only a tag: its value is ignored and its type becomes T, which lets a run-time
  // string choose a template argument.
  auto pick = [&](auto tag) -> tolve::Result<Json> {
    using T = decltype(tag);
    if (c.optional) {
      auto r = tolve::framework::args::optional<T>("cmd", p, c.key);
      if (!r.ok()) return tolve::error(r.error());
      // An absent optional becomes a string that no row uses as input, so it cannot be mistaken
      // for a value that was really read.
      return r.value() ? Json(*r.value()) : Json("<none>");
    }
    auto r = tolve::framework::args::required<T>("cmd", p, c.key);
    if (!r.ok()) return tolve::error(r.error());
    return Json(r.value());
  };
  // Copied into a std::string so that the comparisons below look at the characters and not at
  // pointers.
  std::string t = c.type;
  if (t == "string") return pick(std::string());
  if (t == "u64") return pick(std::uint64_t());
  if (t == "i64") return pick(std::int64_t());
  if (t == "f32") return pick(float());
  if (t == "f64") return pick(double());
  // Type names not listed above end up here as well, so a misspelt type in the table would run as
  // bool.
  return pick(bool());
}

TEST(ArgumentRules, TableOfCases) {
  // The numbers sit on type boundaries. `big` is 2^64-1, the largest u64; `huge` is one more, so
  // the parser can only hold it as floating point, and the error shows 1.8446744073709552e+19.
  // `exp` is a whole number, 1000, but its exponent form makes it floating point, which u64
  // refuses.
  const Json obj = Json::parse(R"({"s":"hi","n":42,"neg":-1,"frac":12.5,"exp":1e3,
      "big":18446744073709551615,"huge":18446744073709551616,"nul":null,"b":true,"r":1e300})");
  const ArgCase cases[] = {
      {"string", obj, "s", "string", false, "hi", nullptr},
      {"missing required", obj, "x", "string", false, nullptr,
       "invalid args `x` for command `cmd`: command cmd missing required key x"},
      {"null required", obj, "nul", "string", false, nullptr,
       "invalid args `nul` for command `cmd`: invalid type: null, expected a string"},
      {"wrong type", obj, "n", "string", false, nullptr,
       "invalid args `n` for command `cmd`: invalid type: integer `42`, expected a string"},
      {"optional missing", obj, "x", "string", true, "<none>", nullptr},
      {"optional null", obj, "nul", "u64", true, "<none>", nullptr},
      {"optional wrong type", obj, "s", "f64", true, nullptr,
       "invalid args `s` for command `cmd`: invalid type: string \"hi\", expected f64"},
      {"u64", obj, "n", "u64", false, 42, nullptr},
      {"u64 max", obj, "big", "u64", false, std::uint64_t(18446744073709551615ull), nullptr},
      {"u64 negative", obj, "neg", "u64", false, nullptr,
       "invalid args `neg` for command `cmd`: invalid value: integer `-1`, expected u64"},
      {"u64 fraction", obj, "frac", "u64", false, nullptr,
       "invalid args `frac` for command `cmd`: invalid type: floating point `12.5`, expected u64"},
      {"u64 exponent", obj, "exp", "u64", false, nullptr,
       "invalid args `exp` for command `cmd`: invalid type: floating point `1000.0`, expected u64"},
      {"u64 beyond 2^64-1", obj, "huge", "u64", false, nullptr,
       "invalid args `huge` for command `cmd`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"i64 negative", obj, "neg", "i64", false, -1, nullptr},
      {"f32 from integer", obj, "n", "f32", false, 42.0, nullptr},
      {"f32 beyond range", obj, "r", "f32", false, Json(std::numeric_limits<float>::infinity()), nullptr},
      {"f64 from fraction", obj, "frac", "f64", false, 12.5, nullptr},
      {"bool", obj, "b", "bool", false, true, nullptr},
      {"bytes payload, number", nullptr, "total", "u64", true, nullptr,
       "invalid args `total` for command `cmd`: command cmd expected a value for key total but "
       "the IPC call used a bytes payload"},
      {"bytes payload, string", nullptr, "text", "string", false, nullptr,
       "invalid args `text` for command `cmd`: command cmd expected a value for key text but "
       "the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    // Only required string rows have a counterpart among the view accessors, so the other rows go
    // straight to take().
    if (std::string(c.type) == "string" && !c.optional) {
      // The copy-free view of a string argument follows the same rules, to the letter.
      Payload p = c.args.is_null() ? Payload(std::vector<std::uint8_t>{1, 2}) : Payload(c.args);
      auto copied = tolve::framework::args::required<std::string>("cmd", p, c.key);
      auto viewed = tolve::framework::args::required_string_view("cmd", p, c.key);
      // This must be fatal: the lines below read value() or error() from both results according to
      // one of them, which is valid only if both ended the same way.
      ASSERT_EQ(viewed.ok(), copied.ok()) << c.name;
      if (copied.ok()) EXPECT_EQ(viewed.value(), copied.value()) << c.name;
      else EXPECT_EQ(viewed.error(), copied.error()) << c.name;
    }
    auto r = take(c);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      // Reached by the row that reads 1e300 as f32: the largest float is about 3.4e38, so the
      // narrowed value is infinite and the row expects that, not an error.
      if (c.want.is_number_float() && std::isinf(c.want.get<double>()))
        EXPECT_TRUE(std::isinf(r.value().get<double>())) << c.name;
      else
        EXPECT_EQ(r.value(), c.want) << c.name;
    }
  }
}

// ---- JSON bodies

TEST(JsonBodies, DepthIsBoundedAndMalformedTextExplained) {
  // The brackets are balanced, so depth is the only thing to object to. A parser that recursed
  // once per level would need 100000 nested calls here, enough to threaten the stack.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  auto r = tolve::framework::parse_json(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "JSON nested deeper than 128 levels");
  // Brackets inside strings do not count.
  auto s = tolve::framework::parse_json("{\"a\":\"" + std::string(1000, '[') + "\"}");
  ASSERT_TRUE(s.ok()) << s.error();
  // Exactly 128 levels are still accepted: the bound is inclusive and level 129 is the first one
  // refused.
  std::string ok_depth = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(tolve::framework::parse_json(ok_depth).ok());
  // Only a fragment of the message is compared, so the rest of the explanation may change without
  // breaking this test.
  auto bad = tolve::framework::parse_json("{\"a\":");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

// ---- access check

tolve::framework::CallerOrigin remote(const char* origin) {
  // Takes the parsed URL without checking it, so callers must pass text that parses as a URL.
  return tolve::framework::CallerOrigin::remote(tolve::url::parse(origin).value());
}

// Each row asks for one key from one window, web view and origin. A grant admits a call only if
// its context and one of its label patterns both match; matches taken from two different grants do
// not add up.
TEST(AccessCheck, AdmitsByLabelContextAndOrigin) {
  tolve::framework::CapabilityTable t;
  ASSERT_TRUE(t.allow("cmd", {tolve::framework::PageContext::local(), {"main", "grp-*"}, {}}).ok());
  ASSERT_TRUE(t.allow("cmd", {tolve::framework::PageContext::remote("https://*.example.test"), {"main"}, {}}).ok());
  // With no window patterns and one web-view pattern, this grant looks at the web view's label
  // alone: window "any" with view "view-1" passes, while window "view-1" with view "other" does
  // not.
  ASSERT_TRUE(t.allow("wv", {tolve::framework::PageContext::local(), {}, {"view-*"}}).ok());
  struct Case {
    const char* key;
    const char* window;
    const char* webview;
    std::optional<const char*> origin;  // nullopt: local
    bool admitted;
  } cases[] = {
      {"cmd", "main", "main", std::nullopt, true},
      {"cmd", "grp-", "grp-", std::nullopt, true},            // `*` matches the empty run
      {"cmd", "grp-x", "grp-x", "https://a.example.test", false},  // grp-* is local only
      {"cmd", "main", "main", "https://a.example.test", true},
      {"cmd", "main", "main", "https://a.b.example.test", true},
      {"cmd", "main", "main", "https://example.test", false},     // "*." needs a label
      {"cmd", "main", "main", "http://a.example.test", false},    // scheme differs
      {"cmd", "main", "main", "https://a.example.test.evil.test", false},
      {"cmd", "main", "main", "https://evilexample.test", false},
      {"cmd", "main2", "main2", std::nullopt, false},             // no wildcard in "main"
      {"cmd", "Main", "Main", std::nullopt, false},               // case-sensitive
      {"wv", "any", "view-1", std::nullopt, true},                // by web-view label
      {"wv", "view-1", "other", std::nullopt, false},
      {"absent", "main", "main", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto origin = c.origin ? remote(*c.origin) : tolve::framework::CallerOrigin::local();
    auto r = tolve::framework::check_access(t, c.key, c.window, c.webview, origin);
    EXPECT_EQ(r.ok(), c.admitted) << c.key << " " << c.window << " " << (c.origin ? *c.origin : "local");
    if (!r.ok()) {
      // The text is the same for a key with no grants ("absent") and for one whose grants do not
      // fit, so the caller cannot tell the two apart.
      EXPECT_EQ(r.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
  auto matched = tolve::framework::check_access(t, "cmd", "main", "main", tolve::framework::CallerOrigin::local());
  ASSERT_TRUE(matched.ok());
  // Success returns the grants that matched, not all grants of the key: "cmd" has two, but a local
  // caller fits only the local one.
  EXPECT_EQ(matched.value().size(), 1u);
}

// allow() reports a bad pattern at once, and the failed call must leave no entry under its key,
// not even an empty one.
TEST(AccessCheck, PatternsThatDoNotCompileAreErrors) {
  tolve::framework::CapabilityTable t;
  EXPECT_FALSE(t.allow("a", {tolve::framework::PageContext::remote("not a pattern"), {"main"}, {}}).ok());
  // An empty window label pattern counts as malformed; it does not mean "match nothing" or "match
  // everything".
  EXPECT_FALSE(t.allow("b", {tolve::framework::PageContext::local(), {""}, {}}).ok());
  EXPECT_EQ(t.find("a"), nullptr);
  EXPECT_EQ(t.find("b"), nullptr);
  ASSERT_TRUE(t.allow("z", {tolve::framework::PageContext::local(), {"m"}, {}}).ok());
  ASSERT_TRUE(t.allow("plugin:x|y", {tolve::framework::PageContext::local(), {"m"}, {}}).ok());
  // The key is one non-ASCII letter in UTF-8. Its first byte, 0xC3, sorts after 'z' (0x7A) only
  // when bytes compare as unsigned, and 'p' (0x70) comes before both, so the expected order
  // differs from the order of insertion.
  ASSERT_TRUE(t.allow("\xc3\xa9", {tolve::framework::PageContext::local(), {"m"}, {}}).ok());
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.keys()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"plugin:x|y", "z", "\xc3\xa9"}));  // byte order
}

// ---- routing and answering, with a back-end that records what it is asked

struct Reply {
  // Counted rather than flagged, so that a call answered twice (2) and one not answered yet (0)
  // both differ from the expected 1.
  int count = 0;
  bool ok = false;
  std::string body;
};

// Joins a real AppCore to a recording back-end and to handler() below. The test's own thread
// starts the loop, so nothing queued on it runs until a test calls drain(). Tests send calls
// through call() and then look at the Reply, at handled_ and at what the back-end recorded.
class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    tolve::framework::CapabilityTable t;
    // These keys are granted to the window "main" for local pages. A name missing here is refused
    // by the access check before the handler sees it, so a new test command must be added to this
    // list too.
    for (const char* key : {"echo", "drop", "unknown", "later", "throws", "answer_then_false",
                            "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:nope|x"})
      ASSERT_TRUE(t.allow(key, {tolve::framework::PageContext::local(), {"main"}, {}}).ok());
    ASSERT_TRUE(t.allow("echo", {tolve::framework::PageContext::remote("https://ok.test"), {"main"}, {}}).ok());
    // The table is moved into the context, so grants have to be made before this line.
    tolve::framework::Context ctx(tolve::framework::Config{}, {}, tolve::framework::Icon{}, std::move(t), {});
    auto sets = tolve::framework::AppBuilder::with_defaults();
    // Only the "event" set is registered. "plugin:nope|x" is granted above but has no set, which
    // lets a test tell "not found" apart from "not allowed".
    std::map<std::string, tolve::framework::CommandSet, std::less<>> s{{"event", tolve::framework::event_command_set()}};
    core_ = std::make_shared<tolve::framework::detail::AppCore>(std::move(ctx), [this](tolve::framework::Invoke call) {
      return handler(std::move(call));
    }, std::move(s));
    // The core is given a plain pointer, and the fixture remains the owner of the back-end.
    core_->set_backend(&backend_);
    core_->loop().start([] {});
    main_ = core_->reserve("main").value();
    // No grant names this label, so calls from this web view are refused even for commands that
    // "main" may use.
    other_ = core_->reserve("other").value();
  }
  void TearDown() override { core_->loop().stop(); }

  // Stands in for an application's command handler. True means the command was taken, even if its
  // answer comes later or not at all; false makes the core answer "not found", unless an answer
  // has been given already.
  bool handler(tolve::framework::Invoke call) {
    // Recorded before anything else, so that a command that throws or is dropped still counts as
    // having reached the handler.
    handled_.push_back(call.command());
    const auto& c = call.command();
    if (c == "echo") {
      // A bytes payload is answered with its length, so "abc" gives 3; a JSON payload comes back
      // as it was received.
      if (call.payload().is_bytes()) call.resolve(call.payload().bytes().size());
      else call.resolve(call.payload().json());
      return true;
    }
    // The call is destroyed here unanswered although it was taken. Its destruction has to produce
    // the "ended without an answer" error, or the page would wait forever.
    if (c == "drop") return true;
    if (c == "later") {
      // Moving the responder out keeps the call open after the handler returns; the test then
      // decides when, and on which thread, it is settled.
      kept_ = call.take_responder();
      return true;
    }
    if (c == "throws") throw std::runtime_error("boom");
    if (c == "answer_then_false") {
      // The answer given here must win: the false that follows would otherwise add a second, "not
      // found" answer.
      call.resolve(1);
      return false;
    }
    return false;
  }

  // Sends one request as a page would and returns the record of its answer, which may still be
  // empty (count 0) when the handler kept the responder. A view of 0 stands for the main web view,
  // and an origin of nullopt for a request without that header.
  std::shared_ptr<Reply> call(std::string command, std::optional<std::string> origin = "app://localhost",
                              std::string body = "{}", bool bytes = false, std::uint64_t view = 0) {
    auto reply = std::make_shared<Reply>();
    tolve::framework::detail::IpcRequest req;
    req.webview_id = view ? view : main_;
    req.origin = std::move(origin);
    req.command = std::move(command);
    req.body = std::move(body);
    req.bytes = bytes;
    // The closure holds its own reference to the Reply, because the answer may arrive after this
    // function has returned and from another thread.
    req.reply = [reply](bool ok, std::string b) {
      reply->count++;
      reply->ok = ok;
      reply->body = std::move(b);
    };
    core_->handle_ipc(std::move(req));
    return reply;
  }

  // Declared before core_ and therefore destroyed after it, since the core keeps a pointer to it.
  fw_test::FakeBackend backend_;
  std::shared_ptr<tolve::framework::detail::AppCore> core_;
  std::uint64_t main_ = 0, other_ = 0;
  std::vector<std::string> handled_;
  tolve::framework::Responder kept_;
};

// Covers the ways a call can end: answered, refused, unknown, dropped, thrown, or unreadable.
// Whatever the outcome, the count must be 1, and reaches_handler tells calls stopped on the way in
// from those that failed in or after the handler.
TEST_F(Routing, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* name;
    std::string command;
    std::optional<std::string> origin;
    std::string body;
    bool bytes;
    bool ok;
    std::string reply;
    bool reaches_handler;
  } cases[] = {
      {"json round trip", "echo", "app://localhost", R"({"a":[1,"x"]})", false, true, R"({"a":[1,"x"]})", true},
      {"bytes", "echo", "app://localhost", "abc", true, true, "3", true},
      {"empty body is an empty object", "echo", "app://localhost", "", false, true, "{}", true},
      {"admitted remote origin", "echo", "https://ok.test", "{}", false, true, "{}", true},
      {"no Origin", "echo", std::nullopt, "{}", false, false, "\"Command echo not allowed by ACL\"", false},
      {"opaque origin", "echo", "null", "{}", false, false, "\"Command echo not allowed by ACL\"", false},
      {"foreign origin", "echo", "https://evil.test", "{}", false, false, "\"Command echo not allowed by ACL\"", false},
      {"not in the table", "secret", "app://localhost", "{}", false, false, "\"Command secret not allowed by ACL\"", false},
      {"admitted, not handled", "unknown", "app://localhost", "{}", false, false, "\"Command unknown not found\"", true},
      {"dropped responder", "drop", "app://localhost", "{}", false, false, "\"Command drop ended without an answer\"", true},
      {"handler throws", "throws", "app://localhost", "{}", false, false, "\"Command throws failed: boom\"", true},
      {"answered, then false", "answer_then_false", "app://localhost", "{}", false, true, "1", true},
      {"malformed body", "echo", "app://localhost", "{", false, false, "", false},
      {"unregistered built-in set", "plugin:nope|x", "app://localhost", "{}", false, false, "\"Command plugin:nope|x not found\"", false},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so that the check below sees only this row's call.
    handled_.clear();
    auto r = call(c.command, c.origin, c.body, c.bytes);
    EXPECT_EQ(r->count, 1) << c.name;
    EXPECT_EQ(r->ok, c.ok) << c.name;
    // An empty expected reply means that the text is not compared; the malformed body uses this,
    // as its message comes from the parser.
    if (!c.reply.empty()) {
      EXPECT_EQ(r->body, c.reply) << c.name;
    }
    EXPECT_EQ(!handled_.empty(), c.reaches_handler) << c.name;
  }
}

TEST_F(Routing, WindowLabelDecidesAndLaterAnswersWork) {
  // The same command and origin that succeed from "main" are refused here, so the label alone
  // makes the difference.
  auto refused = call("echo", "app://localhost", "{}", false, other_);
  EXPECT_EQ(refused->body, "\"Command echo not allowed by ACL\"");
  EXPECT_TRUE(handled_.empty());

  auto r = call("later");
  EXPECT_EQ(r->count, 0);  // the handler kept the responder
  // Answering from a foreign thread takes effect without draining the loop, and the second resolve
  // is ignored. The join comes before the checks, so the Reply is not read while it is being
  // written.
  std::thread([this] { kept_.resolve("done"); kept_.resolve("again"); }).join();
  EXPECT_EQ(r->count, 1);
  EXPECT_EQ(r->body, "\"done\"");

  auto dropped_later = call("later");
  // Moving the responder into a local destroys it on that thread, and the drop itself must settle
  // the call.
  std::thread([this] { tolve::framework::Responder gone = std::move(kept_); }).join();
  EXPECT_EQ(dropped_later->count, 1);
  EXPECT_EQ(dropped_later->body, "\"Command later ended without an answer\"");
}

// Follows one event name through its listeners: pages listen by document and handler id, native
// listeners by target. Deliveries are seen only after drain(), which is why each emit is followed
// by one.
TEST_F(Routing, EventsReachListeningPagesThenProcessListeners) {
  auto listen = call("plugin:event|listen", "app://localhost", R"({"event":"tick","handler":7,"document":"doc-a"})");
  EXPECT_TRUE(listen->ok) << listen->body;
  // The space makes the event name invalid, so the listener is refused and leaves nothing behind
  // that would show up in the deliveries below.
  auto bad = call("plugin:event|listen", "app://localhost", R"({"event":"a b","handler":1})");
  EXPECT_FALSE(bad->ok);
  EXPECT_NE(bad->body.find("invalid event name"), std::string::npos);
  std::vector<std::string> order;
  // An empty target accepts the event whoever it is aimed at; the next listener is tied to
  // "other". An emit without a target reaches both, in the order they were registered.
  ASSERT_TRUE(core_->listen("tick", [&](const tolve::framework::Event& e) { order.push_back("native " + e.payload.dump()); }, {}).ok());
  auto other_target = core_->listen("tick", [&](const tolve::framework::Event&) { order.push_back("other"); }, "other");
  ASSERT_TRUE(other_target.ok());

  auto emit = call("plugin:event|emit", "app://localhost", R"({"event":"tick","payload":{"n":1}})");
  EXPECT_TRUE(emit->ok) << emit->body;
  core_->loop().drain();
  ASSERT_EQ(backend_.evals.size(), 1u);
  EXPECT_EQ(backend_.evals[0].first, main_);
  // The event travels as JSON text inside a script string, so its quotes are escaped once more.
  // The document id comes first, so that a page loaded later in the same web view does not take a
  // delivery meant for its predecessor.
  EXPECT_EQ(backend_.evals[0].second,
            R"(window.__fwDeliver&&__fwDeliver("doc-a","{\"event\":\"tick\",\"payload\":{\"n\":1},\"ids\":[7]}");)");
  EXPECT_EQ(order, (std::vector<std::string>{"native {\"n\":1}", "other"}));

  // Listeners of two documents of one web view (the same id in each): one delivery per
  // document, each bound to its own; an unlisten takes only its own document's listener.
  ASSERT_TRUE(call("plugin:event|listen", "app://localhost", R"({"event":"tick","handler":7,"document":"doc-b"})")->ok);
  ASSERT_TRUE(call("plugin:event|listen", "app://localhost", R"({"event":"tick","handler":8,"document":"doc-b"})")->ok);
  // Id 7 exists in both documents. Only doc-a's listener may go, so the next delivery still lists
  // 7 for doc-b, together with 8.
  ASSERT_TRUE(call("plugin:event|unlisten", "app://localhost", R"({"event":"tick","eventId":7,"document":"doc-a"})")->ok);
  backend_.evals.clear();
  // U+2028 is a line separator that older JavaScript engines do not accept raw inside a string
  // literal. The expected text carries it as a doubled escape: one level for the script string,
  // one for the JSON inside it.
  ASSERT_TRUE(core_->emit(std::nullopt, "tick", "\u2028</script>").ok());
  core_->loop().drain();
  ASSERT_EQ(backend_.evals.size(), 1u);
  EXPECT_EQ(backend_.evals[0].second,
            R"(window.__fwDeliver&&__fwDeliver("doc-b","{\"event\":\"tick\",\"payload\":\"\\u2028</script>\",\"ids\":[7,8]}");)");
  ASSERT_TRUE(call("plugin:event|listen", "app://localhost", R"({"event":"tick","handler":1,"document":"doc-c"})")->ok);
  backend_.evals.clear();
  ASSERT_TRUE(core_->emit(std::nullopt, "tick", 0).ok());
  core_->loop().drain();
  // One emit becomes two scripts, because listeners are grouped by document: doc-b with its two
  // ids in one, doc-c with id 1 in the other.
  ASSERT_EQ(backend_.evals.size(), 2u);
  EXPECT_NE(backend_.evals[0].second.find(R"(__fwDeliver("doc-b",)"), std::string::npos);
  EXPECT_NE(backend_.evals[1].second.find(R"(__fwDeliver("doc-c",)"), std::string::npos);
  EXPECT_NE(backend_.evals[1].second.find(R"(\"ids\":[1]})"), std::string::npos);
  order.clear();

  // emit_to: only the target's pages and listeners for that target (or any target).
  order.clear();
  // Earlier deliveries would hide the point of the next check, which is that an event aimed at
  // "other" evaluates nothing in the main web view.
  backend_.evals.clear();
  ASSERT_TRUE(core_->emit(std::string_view("other"), "tick", 2).ok());
  core_->loop().drain();
  EXPECT_TRUE(backend_.evals.empty());
  EXPECT_EQ(order, (std::vector<std::string>{"native 2", "other"}));
  // An empty event name is refused for native emitters as well, with an error instead of a silent
  // no-op.
  EXPECT_FALSE(core_->emit(std::nullopt, "", 1).ok());

  // A closed window's page listeners go with it.
  core_->release(main_);
  backend_.evals.clear();
  ASSERT_TRUE(core_->emit(std::nullopt, "tick", 3).ok());
  core_->loop().drain();
  EXPECT_TRUE(backend_.evals.empty());
}

TEST_F(Routing, PageListenersAreBounded) {
  for (std::uint64_t i = 0; i < tolve::framework::detail::kMaxPageListeners; ++i)
    ASSERT_TRUE(core_->listen_page(main_, "e", "doc", i).ok());
  // The bound counts a web view's listeners over all event names: every slot is taken by "e", yet
  // it is "other" that gets refused.
  auto over = core_->listen_page(main_, "other", "doc", 1);
  ASSERT_FALSE(over.ok());
  EXPECT_NE(over.error().find("too many event listeners"), std::string::npos);
  // Removing one listener frees exactly the slot that the next line takes, so the count has to go
  // down on unlisten.
  core_->unlisten_page(main_, "e", "doc", 0);
  EXPECT_TRUE(core_->listen_page(main_, "other", "doc", 1).ok());
  EXPECT_TRUE(core_->listen_page(other_, "e", "doc", 1).ok());  // each web view has its own bound
}

TEST_F(Routing, StateIsFoundByType) {
  struct Slot { int v = 5; };
  auto app = core_->handle();
  EXPECT_EQ(app.state<Slot>(), nullptr);
  EXPECT_TRUE(app.manage(Slot{}));
  // Each type has one slot and the first value stays: the second call returns false and the 9 is
  // discarded, which the last line confirms by reading 5.
  EXPECT_FALSE(app.manage(Slot{9}));
  ASSERT_NE(app.state<Slot>(), nullptr);
  EXPECT_EQ(app.state<Slot>()->v, 5);
}

// Pages and callers may ask for any double, while back-ends get integers from 1 to 32767. The same
// conversion has to hold for the initial size, the minimum size and later resizes.
TEST_F(Routing, BackEndsGetWholePixelSizesInTheWindowSystemsRange) {
  struct Case {
    double asked;
    int given;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Halves round up (640.5 gives 641), values below 1 become 1, and 1e9 is cut to 32767. Values
  // that are not finite give 1, so positive infinity is not treated as a very large size.
  const Case cases[] = {{640.4, 640}, {640.5, 641}, {0.2, 1},   {-50, 1},
                        {1e9, 32767}, {std::nan(""), 1}, {inf, 1}, {-inf, 1}};
  auto app = core_->handle();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Each row gets a label of its own. The asked value is the width here and the height of the
    // minimum, with fixed numbers in the other places, so swapped dimensions would be noticed.
    auto w = app.window_builder("sized-" + std::to_string(n++), tolve::framework::Address::local("index.html"))
                 .inner_size(c.asked, 300.0)
                 .min_inner_size(200.0, c.asked)
                 .build();
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_TRUE(w.value().set_inner_size(c.asked, c.asked).ok());
    const tolve::framework::WindowSpec& spec = backend_.created.back().second;
    EXPECT_EQ(spec.width, c.given);
    EXPECT_EQ(spec.height, 300);
    ASSERT_TRUE(spec.min_size);
    // The minimum is kept as doubles but has been through the same rounding: asking for 640.4
    // gives 640.0.
    EXPECT_EQ(*spec.min_size, std::make_pair(200.0, double(c.given)));
    EXPECT_EQ(backend_.inner_sizes.back().second, std::make_pair(c.given, c.given));
  }
}

// ---- the loop's task queue

TEST(LoopQueue, CallsFromOtherThreadsRunOnTheLoopAndFailOnceItStops) {
  // A second thread owns this loop, and the test thread acts as the foreign caller. The test waits
  // for alive() before its first call, because a call to a loop that is not running fails.
  tolve::framework::detail::Loop loop;
  std::atomic<bool> running{true};
  std::thread owner([&] {
    loop.start([] {});
    while (running) {
      loop.drain();
      std::this_thread::sleep_for(1ms);
    }
    loop.stop();
  });
  while (!loop.alive()) std::this_thread::sleep_for(1ms);
  std::thread::id ran_on;
  // call() blocks until the task has run on the owner, so ran_on can be read afterwards without a
  // lock.
  auto r = loop.call<int>([&]() -> tolve::Result<int> { ran_on = std::this_thread::get_id(); return 7; });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 7);
  // Compared before the join, since a joined std::thread no longer reports its id.
  EXPECT_EQ(ran_on, owner.get_id());
  // The exception must turn into a failed Result on the caller's side. If it escaped on the owner
  // thread, the whole process would terminate.
  auto thrown = loop.call<int>([]() -> tolve::Result<int> { throw std::runtime_error("x"); });
  EXPECT_FALSE(thrown.ok());
  running = false;
  owner.join();
  // Timed because a call to a stopped loop must fail at once and not wait for a drain that will
  // not come.
  auto t0 = std::chrono::steady_clock::now();
  auto late = loop.call<int>([]() -> tolve::Result<int> { return 1; });
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "the event loop is gone");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

TEST(LoopQueue, PendingWaitersFailWhenTheLoopStops) {
  tolve::framework::detail::Loop loop;
  loop.start([] {});  // this thread owns the loop but never drains
  // Starts with a text of its own, so the final check cannot pass unless the waiter really stored
  // a result.
  tolve::Result<int> r = tolve::error("unset");
  std::thread waiter([&] { r = loop.call<int>([]() -> tolve::Result<int> { return 1; }); });
  // Gives the waiter time to queue its call. If it is slower than this, the call meets a stopped
  // loop and fails with the same text, so the result does not depend on timing.
  std::this_thread::sleep_for(50ms);
  loop.stop();
  waiter.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the event loop is gone");
}

// ---- the run-time

TEST(RunTime, BlockingJobsReportResultsAndThrows) {
  tolve::framework::Runtime rt(2, 2);
  auto good = rt.spawn_blocking([] { return 41 + 1; });
  // A job that itself returns a Result is not wrapped in another one: its error text arrives
  // unchanged, unlike a throw, which becomes "ended without a result".
  auto wrapped = rt.spawn_blocking([]() -> tolve::Result<std::string> { return tolve::error("no-vault"); });
  auto thrown = rt.spawn_blocking([]() -> int { throw std::runtime_error("x"); });
  auto r = good.wait();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 42);
  EXPECT_EQ(wrapped.wait().error(), "no-vault");
  EXPECT_EQ(thrown.wait().error(), "ended without a result");
  std::atomic<int> n{0};
  // The captured unique_ptr makes this a move-only callable, which spawn has to accept. It adds 1
  // and the delayed job adds 10, so 11 is reached only when both have run.
  rt.spawn([&, owned = std::make_unique<int>(1)] { n += *owned; });
  rt.spawn_after(10ms, [&] { n += 10; });
  EXPECT_TRUE([&] {
    // Polls for about a second at least (200 steps of 5 ms) and leaves early once the sum is
    // right.
    for (int i = 0; i < 200 && n.load() != 11; ++i) std::this_thread::sleep_for(5ms);
    return n.load() == 11;
  }());
  // A job still queued when the run-time stops settles its awaiter too.
  tolve::framework::Runtime one(1, 1);
  std::atomic<bool> started{false};
  auto blocker = one.spawn_blocking([&] { started = true; std::this_thread::sleep_for(100ms); return 1; });
  auto queued = one.spawn_blocking([] { return 2; });
  while (!started) std::this_thread::sleep_for(1ms);
  // stop() runs on its own thread, so the test can watch the queued job with a time limit instead
  // of hanging if its awaiter is not settled.
  std::thread stopper([&] { one.stop(); });
  auto q = queued.wait_for(5s);
  stopper.join();
  ASSERT_TRUE(q.has_value());
  // Either ending is valid, since the job may still get its turn before the stop takes effect;
  // what matters is that the awaiter hears of one.
  EXPECT_TRUE(q->ok() ? q->value() == 2 : q->error() == "ended without a result");
  EXPECT_TRUE(blocker.wait().ok());
}

// A continuation takes the job's result without any thread waiting for the job: then() returns
// while the job is still held (else this test could not release it), and the continuation
// runs once, with the value, the throw, or the drop at stop.
TEST(RunTime, ThenContinuesWithTheResultWhileNoThreadWaits) {
  tolve::framework::Runtime rt(1, 2);
  std::promise<void> release;
  // Shared so that the job can hold a copy of the future: a plain std::future cannot be copied
  // into a lambda's capture.
  auto held = release.get_future().share();
  std::promise<tolve::Result<int>> slow_result, thrown_result;
  rt.spawn_blocking([held] { held.wait(); return 7; })
      .then([&, owned = std::make_unique<int>(1)](tolve::Result<int> r) {
        slow_result.set_value(std::move(r));
      });
  rt.spawn_blocking([]() -> int { throw std::runtime_error("x"); })
      .then([&](tolve::Result<int> r) { thrown_result.set_value(std::move(r)); });
  // Comes after both then() calls on purpose: a then() that waited for its job would never get
  // here.
  release.set_value();
  auto slow = slow_result.get_future();
  // The time limit makes a continuation that does not run a test failure rather than a hang.
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(slow.get().value(), 7);
  auto thrown = thrown_result.get_future();
  ASSERT_EQ(thrown.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(thrown.get().error(), "ended without a result");

  // A job that has ended already continues at once, on the caller's thread.
  auto done = rt.spawn_blocking([] { return 3; });
  // Waiting first makes sure that the job is over, so the then() below has to run its continuation
  // inline. That is also why ran_on and value can be read right after it.
  ASSERT_TRUE(done.wait().ok());
  std::thread::id ran_on;
  int value = 0;
  done.then([&](tolve::Result<int> r) { ran_on = std::this_thread::get_id(); value = r.value(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(value, 3);

  // A job dropped unrun when the run-time stops continues with "ended without a result".
  tolve::framework::Runtime one(1, 1);
  std::promise<void> go;
  auto gate = go.get_future().share();
  std::atomic<bool> started{false};
  // Holds the worker until the gate opens, so the job spawned next stays queued when the stop
  // begins.
  auto blocker = one.spawn_blocking([&, gate] { started = true; gate.wait(); return 1; });
  std::promise<tolve::Result<int>> dropped_result;
  one.spawn_blocking([] { return 2; }).then([&](tolve::Result<int> r) {
    dropped_result.set_value(std::move(r));
  });
  while (!started) std::this_thread::sleep_for(1ms);
  std::thread stopper([&] { one.stop(); });
  auto dropped = dropped_result.get_future();
  std::this_thread::sleep_for(50ms);  // the stop drops the queued job while the blocker runs
  // Opened only after the pause; without it the blocker could not finish, and the wait for its
  // result at the end would not return.
  go.set_value();
  stopper.join();
  ASSERT_EQ(dropped.wait_for(5s), std::future_status::ready);
  auto r = dropped.get();
  // Both endings are accepted here too, as the queued job may run before it is dropped; the
  // promise being ready shows that the continuation ran.
  EXPECT_TRUE(r.ok() ? r.value() == 2 : r.error() == "ended without a result");
  EXPECT_TRUE(blocker.wait().ok());
}

// ---- assets

TEST(Assets, BrotliAssetsDecompressAndBadDataIsAnError) {
  std::string page = "<!doctype html><html><body>" + std::string(5000, 'x') + "</body></html>";
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(page.size()));
  // Goes in as the buffer's capacity and comes back as the number of bytes written, hence the
  // resize below, which cuts off the unused tail.
  std::size_t n = out.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                                    reinterpret_cast<const std::uint8_t*>(page.data()), &n, out.data()));
  out.resize(n);
  tolve::framework::AssetTable t;
  t.add("/index.html", out);
  ASSERT_NE(t.find("/index.html"), nullptr);
  EXPECT_EQ(t.find("/other.html"), nullptr);
  auto r = tolve::framework::decompress_asset(*t.find("/index.html"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), page);
  // Half a stream must be an error, not a shortened page passed off as complete.
  EXPECT_FALSE(tolve::framework::decompress_asset(std::span(out).first(out.size() / 2)).ok());
  // The page is 27 + 5000 + 14 = 5041 bytes once unpacked, far above the limit of 100, though its
  // compressed form is small. The limit therefore has to apply to the output, not the input.
  EXPECT_FALSE(tolve::framework::decompress_asset(*t.find("/index.html"), 100).ok());  // over the cap
  const std::uint8_t junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(tolve::framework::decompress_asset(junk).ok());
  // The extension is matched without regard to case.
  EXPECT_EQ(tolve::framework::mime_type_for("/a/index.HTML"), "text/html");
  EXPECT_EQ(tolve::framework::mime_type_for("/app.js"), "text/javascript");
  // The dot belongs to a directory name, so the file has no extension and gets the generic type.
  EXPECT_EQ(tolve::framework::mime_type_for("/dir.v2/file"), "application/octet-stream");
}

}  // namespace
