// The platform's sign-in calls against the fake platform, inside tests/harness/isolate (the
// client's time limits are tested with the other systems' in tests/signin-backends).
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "shared_signin/client.h"
#include "test_support/fake_platform.h"

using namespace std::chrono_literals;
using namespace tolve::shared_signin;
using tolve::test::FakePlatform;

namespace {

// Google Test builds a new fixture for each test, so every test starts with a fake platform and a
// client of its own. The exact request counts below rely on this: they hold only the calls made by
// the test itself. The client is declared after the platform and is therefore destroyed before it.
class Platform : public ::testing::Test {
 protected:
  // A fatal failure here makes Google Test skip the test body, so no test runs its calls against a
  // platform that did not start.
  void SetUp() override { ASSERT_TRUE(platform_.start()) << platform_.start_error(); }
  void script(const std::string& path, const std::string& reply) {
    ASSERT_TRUE(platform_.script(path, reply).ok());
  }
  FakePlatform platform_;
  SigninClient client_ = signin_client();
};

// Each call that reports a result, reduced to its outcome: nothing for success, else the class.
struct Call {
  const char* name;
  const char* path;
  // The client is a parameter, not the fixture's own, so the same table also runs against clients
  // with other base addresses, as the last test does.
  std::function<std::optional<ReplyClass>(SigninClient&)> run;
};

// A template because the calls succeed with different value types; only the failure class is kept.
// The class is wrapped by hand because the two arms of the conditional need a common type: a bare
// ReplyClass beside std::nullopt would not compile.
template <typename T>
std::optional<ReplyClass> outcome(const PlatformResult<T>& r) {
  return r.ok() ? std::nullopt : std::optional<ReplyClass>(r.failure());
}

// The tests that loop over this table do not depend on its order, but the last test takes entry 0
// and expects the refresh call there.
const Call kCalls[] = {
    {"refresh", "/api/auth/refresh",
     [](SigninClient& c) { return outcome(refresh_session(c, "refresh-token-0001")); }},
    {"ticket", "/api/sso/ticket",
     [](SigninClient& c) { return outcome(request_ticket(c, "access-token")); }},
    {"client-session", "/api/sso/client-session",
     [](SigninClient& c) { return outcome(redeem_ticket(c, "tkt-0123456789abcdef")); }},
};

// Comparing words instead of optionals lets a failed expectation print "refused" or "success"
// where it would otherwise show raw bytes.
std::string describe(std::optional<ReplyClass> c) {
  return c ? std::string(reply_class_word(*c)) : std::string("success");
}

}  // namespace

using PlatformCalls = Platform;

TEST_F(PlatformCalls, RequestsHaveTheAgreedShapeAndGoodRepliesAreTaken) {
  auto refreshed = refresh_session(client_, "refresh-token-0001");
  ASSERT_TRUE(refreshed.ok());
  // rfind with start position 0 can match only at the front, so a result of 0 means the token has
  // this prefix.
  EXPECT_EQ(refreshed->access_token.rfind("acc-", 0), 0u);
  EXPECT_EQ(refreshed->refresh_token.rfind("ref-", 0), 0u);
  auto ticket = request_ticket(client_, "access-token");
  ASSERT_TRUE(ticket.ok());
  auto session = redeem_ticket(client_, *ticket);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->user_id, "user-1");
  EXPECT_FALSE(session->refresh_token.empty());
  // This call hands back nothing to check, so the fourth recorded request is the only evidence
  // that it was made and how.
  logout_everywhere(client_, "refresh-token-0001");

  auto seen = platform_.requests();
  ASSERT_EQ(seen.size(), 4u);
  // Bodies are compared as text, not as parsed JSON, so member order and the absence of spaces
  // count: "everywhere" has to come before "refreshToken". The third body uses the ticket the
  // platform has just issued, which ties that request to the reply before it.
  const std::pair<std::string, std::string> expected[] = {
      {"/api/auth/refresh", R"({"refreshToken":"refresh-token-0001"})"},
      {"/api/sso/ticket", R"({"panel":"kelvo-desktop"})"},
      {"/api/sso/client-session", R"({"ticket":")" + *ticket + R"("})"},
      {"/api/auth/logout", R"({"everywhere":true,"refreshToken":"refresh-token-0001"})"},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].target, expected[i].first);
    EXPECT_EQ(seen[i].host, "app.tolve.test");
    EXPECT_EQ(seen[i].body, expected[i].second);
    EXPECT_EQ(seen[i].header("User-Agent"), "TolveDesktop-Signin/0.1.0");
    EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
    // With an Expect header a client may hold back the body until the server sends an interim
    // answer, which would add a wait to a small request.
    EXPECT_FALSE(seen[i].header("Expect").has_value());
    // Index 1 is the ticket request, the one call that is given an access token. The others carry
    // their token or ticket in the body and must send no Authorization header.
    if (i == 1) {
      EXPECT_EQ(seen[i].header("Authorization"), "Bearer access-token");
    } else {
      EXPECT_FALSE(seen[i].header("Authorization").has_value());
    }
  }
}

// A request is never sent twice, so no call rides on another's connection; the TLS session of
// the operation's first call is resumed by the later ones, which saves most of a handshake.
TEST_F(PlatformCalls, EachCallHasAConnectionOfItsOwnAndResumesTheFirstTlsSession) {
  ASSERT_TRUE(refresh_session(client_, "refresh-token-0001").ok());
  ASSERT_TRUE(request_ticket(client_, "access-token").ok());
  ASSERT_TRUE(redeem_ticket(client_, "tkt-0123456789abcdef").ok());
  // A second client stands for the next operation. Its first request, index 3, has to make a full
  // handshake although the same platform was called just before.
  SigninClient next_operation = signin_client();
  ASSERT_TRUE(refresh_session(next_operation, "refresh-token-0001").ok());

  auto seen = platform_.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].tls_resumed);
  EXPECT_TRUE(seen[1].tls_resumed);
  EXPECT_TRUE(seen[2].tls_resumed);
  EXPECT_FALSE(seen[3].tls_resumed) << "sessions are not kept past the operation's client";
  for (size_t i = 0; i < seen.size(); ++i) {
    // Compares each pair once, six pairs for four requests. Different client ports show that no
    // two requests shared a connection.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(seen[i].client_port, seen[j].client_port) << i << " " << j;
  }
}

TEST_F(PlatformCalls, TokensAreSentExactlyAndEscapedByTheJsonRules) {
  // The replies do not matter here (the tokens are refused by the defaults or taken).
  auto refreshed = refresh_session(client_, " a\"b\\c\x01 ");
  auto redeemed = redeem_ticket(client_, "t\n\t/");
  (void)refreshed;
  (void)redeemed;
  auto seen = platform_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"refreshToken":" a\"b\\c\u0001 "})");
  EXPECT_EQ(seen[1].body, R"({"ticket":"t\n\t/"})");
}

// Runs 13 replies through three calls. The status decides first: the 403 carries every member that
// any of the calls needs and is still refused. Once a good status has arrived, a missing, wrong or
// cut-off body is a bad reply, as with the 999 bytes promised and few sent. When no usable status
// arrives (garbage, reset, close), the platform counts as unavailable.
TEST_F(PlatformCalls, EveryStatusAndTransportFailureFallsInItsClass) {
  struct Case {
    const char* reply;
    std::optional<ReplyClass> cls;
  };
  const Case cases[] = {
      {R"({"status":401})", ReplyClass::refused},
      {R"({"status":403,"json":{"token":"t","refreshToken":"r","ticket":"0123456789abcdef","user":{"id":"u"}}})",
       ReplyClass::refused},
      {R"({"status":500,"json":{}})", ReplyClass::unavailable},
      {R"({"status":404})", ReplyClass::unavailable},
      {R"({"status":302,"headers":{"Location":"https://app.tolve.test/"}})", ReplyClass::unavailable},
      {R"({"status":204})", ReplyClass::bad_reply},
      {R"({"status":200,"body":"[]"})", ReplyClass::bad_reply},
      {R"({"status":200,"body":"<html>sign in</html>"})", ReplyClass::bad_reply},
      {R"({"status":200,"body":"{\"token\":\"a\",","close_after":true,"content_length":999})",
       ReplyClass::bad_reply},
      {R"({"action":"garbage"})", ReplyClass::unavailable},
      {R"({"action":"reset"})", ReplyClass::unavailable},
      {R"({"action":"close"})", ReplyClass::unavailable},
      {R"({"delay":0.5,"status":401})", ReplyClass::refused},
  };
  for (const auto& call : kCalls) {
    for (const auto& c : cases) {
      ASSERT_TRUE(platform_.script(call.path, c.reply, 1).ok());
      auto got = call.run(client_);
      EXPECT_EQ(describe(got), describe(c.cls)) << call.name << " " << c.reply;
    }
  }
}

// Kind and presence are checked, and emptiness only for some members: empty tokens are accepted,
// an empty user id is not. A ticket needs at least 16 characters, so "0123456789abcdef" passes and
// the same text without its last letter, 15 long, fails. Unknown members are ignored.
TEST_F(PlatformCalls, RepliesNeedTheirMembersOfTheRightKind) {
  struct Case {
    const char* path;
    const char* body;
    bool accepted;
  };
  const Case cases[] = {
      {"/api/auth/refresh", R"({"token":"a","refreshToken":"b","other":[1]})", true},
      {"/api/auth/refresh", R"({"token":"","refreshToken":""})", true},
      {"/api/auth/refresh", R"({"token":1,"refreshToken":"b"})", false},
      {"/api/auth/refresh", R"({"token":"a"})", false},
      {"/api/auth/refresh", R"({"token":"a","refreshToken":null})", false},
      {"/api/auth/refresh", R"("token")", false},
      {"/api/sso/ticket", R"({"ticket":"0123456789abcdef"})", true},
      {"/api/sso/ticket", R"({"ticket":"0123456789abcde"})", false},
      {"/api/sso/ticket", R"({"ticket":1234567890123456789})", false},
      {"/api/sso/ticket", R"({})", false},
      {"/api/sso/client-session", R"({"user":{"id":"u"},"token":"","refreshToken":"r"})", true},
      {"/api/sso/client-session", R"({"user":"u","token":"t","refreshToken":"r"})", false},
      {"/api/sso/client-session", R"({"user":{"id":""},"token":"t","refreshToken":"r"})", false},
      {"/api/sso/client-session", R"({"user":{"id":7},"token":"t","refreshToken":"r"})", false},
      {"/api/sso/client-session", R"({"user":{"id":"u"},"refreshToken":"r"})", false},
      {"/api/sso/client-session", R"({"user":{"id":"u"},"token":"t"})", false},
      {"/api/sso/client-session", R"([{"user":{"id":"u"},"token":"t","refreshToken":"r"}])", false},
  };
  for (const auto& c : cases) {
    // The body goes in as a JSON string, so dump() escapes it and the platform returns exactly
    // this text, even where it is not an object.
    nlohmann::json reply = {{"status", 200}, {"body", c.body}};
    ASSERT_TRUE(platform_.script(c.path, reply.dump(), 1).ok());
    // Starts out as success, so a case whose path matches none of the branches below would be
    // reported as accepted. A new path needs a branch of its own.
    std::optional<ReplyClass> got;
    std::string path = c.path;
    if (path == "/api/auth/refresh") got = outcome(refresh_session(client_, "refresh-token-0001"));
    if (path == "/api/sso/ticket") got = outcome(request_ticket(client_, "access"));
    // This ticket has only six characters: the minimum length applies to tickets received, not to
    // those sent.
    if (path == "/api/sso/client-session") got = outcome(redeem_ticket(client_, "ticket"));
    EXPECT_EQ(describe(got), c.accepted ? "success" : "bad-reply") << c.path << " " << c.body;
  }
  ASSERT_TRUE(platform_.script("/api/sso/client-session",
                               R"({"json":{"user":{"id":"u-9","name":"x"},"token":"","refreshToken":"r"}})", 1).ok());
  auto session = redeem_ticket(client_, "ticket");
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->user_id, "u-9");
  EXPECT_EQ(session->access_token, "");
  EXPECT_EQ(session->refresh_token, "r");
}

TEST_F(PlatformCalls, AnAccessTokenThatCannotBeAHeaderIsNotSent) {
  // Line breaks would end the header and let the rest of the token start another one. The token
  // with a NUL is built with its length, 3, because the literal alone would stop at "a".
  for (const std::string& bad : {std::string("abc\ndef"), std::string("abc\r\nX-Injected: 1"),
                                 std::string("a\0b", 3), std::string("a\x7f")}) {
    auto r = request_ticket(client_, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure(), ReplyClass::unavailable);
  }
  EXPECT_TRUE(platform_.requests().empty());
  EXPECT_TRUE(request_ticket(client_, "tab\tinside").ok()) << "a tab is allowed in a header value";
}

TEST_F(PlatformCalls, NoServerOrPlainHttpIsUnavailable) {
  SigninClient closed("https://app.tolve.test:4443");
  auto started = std::chrono::steady_clock::now();
  for (const auto& call : kCalls) EXPECT_EQ(describe(call.run(closed)), "unavailable") << call.name;
  // One limit for all three calls together: a refused connection has to be reported at once, not
  // after a time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

  // Runs beside the fixture's platform, so it gets ports of its own, including one for plain HTTP.
  FakePlatform plain({.pages = {}, .extensions = {}, .https_ports = {8443}, .http_ports = {8080},
                      .control_port = 8401, .extra_args = {}});
  ASSERT_TRUE(plain.start()) << plain.start_error();
  SigninClient http("http://app.tolve.test:8080");
  for (const auto& call : kCalls) EXPECT_EQ(describe(call.run(http)), "unavailable") << call.name;
  // Must come before the call below, which does reach this second platform and would leave a
  // request in its list.
  EXPECT_TRUE(plain.requests().empty()) << "nothing is sent without TLS";
  SigninClient other_port("https://kelvo.tolve.test:8443");
  EXPECT_EQ(describe(kCalls[0].run(other_port)), "success") << "the base address decides where calls go";
}
