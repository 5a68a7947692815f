// The sign-in client's WinHTTP transport against the fake platform, which scripts/test-windows
// runs on the host's loopback (wine's sockets are the host's): one server whose certificate's
// CA is in the throwaway wine prefix's root store, and one whose CA is not. Their ports arrive in
// TOLVE_TEST_PLATFORM_PORT, TOLVE_TEST_CONTROL_PORT and TOLVE_TEST_UNTRUSTED_PORT; without them
// the tests that need a server are skipped. The client's time limits are tested with the other
// systems' in tests/signin-backends.
//
// The certificate checks are WinHTTP's own, unchanged: the test CA is trusted only because it
// is in the system's store of this prefix.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shared_signin/client.h"
#include "test_platform.h"

using namespace tolve::shared_signin;
using json = nlohmann::json;
using backend_test::control;
using backend_test::port_from;

namespace {

std::string header(const json& request, const std::string& name) {
  for (const auto& h : request["headers"])
    if (_stricmp(h[0].get<std::string>().c_str(), name.c_str()) == 0) return h[1];
  return "(none)";
}

class WindowsSigninClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!port) GTEST_SKIP() << "no fake platform (scripts/test-windows starts one)";
    ASSERT_TRUE(control(L"POST", L"/__control/reset"));
  }
  void script(const std::string& rule) { ASSERT_TRUE(control(L"POST", L"/__control/script", rule)); }
  json requests() { return control(L"GET", L"/__control/requests").value_or(json())["requests"]; }

  std::optional<int> port = port_from("TOLVE_TEST_PLATFORM_PORT");
  SigninClient client{"https://localhost:" + std::to_string(port.value_or(0))};
};

std::string describe(const PlatformResult<std::string>& r) {
  return r.ok() ? "ticket " + *r : std::string(reply_class_word(r.failure()));
}

TEST_F(WindowsSigninClient, RequestsHaveTheAgreedShapeOverTrustedTls) {
  auto tokens = refresh_session(client, "refresh-token-0001");
  ASSERT_TRUE(tokens.ok()) << reply_class_word(tokens.failure());
  EXPECT_EQ(tokens->access_token.rfind("acc-", 0), 0u);
  auto ticket = request_ticket(client, tokens->access_token);
  ASSERT_TRUE(ticket.ok()) << reply_class_word(ticket.failure());
  EXPECT_GE(ticket->size(), 16u);

  json seen = requests();
  ASSERT_EQ(seen.size(), 2u) << seen.dump();
  EXPECT_EQ(seen[0]["path"], "/api/auth/refresh");
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["body"], R"({"refreshToken":"refresh-token-0001"})");
  EXPECT_EQ(header(seen[0], "User-Agent"), "TolveDesktop-Signin/0.1.0");
  EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
  EXPECT_EQ(seen[1]["body"], R"({"panel":"kelvo-desktop"})");
  EXPECT_EQ(header(seen[1], "Authorization"), "Bearer " + tokens->access_token);
}

TEST_F(WindowsSigninClient, EveryStatusFallsInItsClassAndRedirectsAreNotFollowed) {
  const struct {
    std::string reply;
    std::string expected;
  } cases[] = {
      {R"({"status":401,"json":{"ticket":"0123456789abcdef"}})", "refused"},
      {R"({"status":403})", "refused"},
      {R"({"status":500,"json":{"ticket":"0123456789abcdef"}})", "unavailable"},
      {R"({"status":404})", "unavailable"},
      {R"({"status":302,"headers":{"Location":"/api/sso/ticket-elsewhere"}})", "unavailable"},
      {R"({"status":204})", "bad-reply"},
      {R"({"status":200,"body":"not json"})", "bad-reply"},
      {R"({"status":200,"json":{"ticket":"0123456789abcde"}})", "bad-reply"},
      {R"({"status":200,"json":{"ticket":"0123456789abcdef"}})", "ticket 0123456789abcdef"},
      {R"({"action":"reset"})", "unavailable"},
  };
  for (const auto& c : cases) {
    script(R"({"path":"/api/sso/ticket","times":1,"reply":)" + c.reply + "}");
    EXPECT_EQ(describe(request_ticket(client, "access-token")), c.expected) << c.reply;
  }
  for (const json& r : requests()) EXPECT_EQ(r["path"], "/api/sso/ticket") << "no redirect was followed";
}

TEST_F(WindowsSigninClient, AnUntrustedCertificateOrPlainHttpIsUnavailable) {
  auto untrusted = port_from("TOLVE_TEST_UNTRUSTED_PORT");
  ASSERT_TRUE(untrusted);
  SigninClient other("https://localhost:" + std::to_string(*untrusted));
  EXPECT_EQ(describe(request_ticket(other, "access-token")), "unavailable");
  SigninClient plain("http://localhost:" + std::to_string(*port));
  EXPECT_EQ(describe(request_ticket(plain, "access-token")), "unavailable");
  EXPECT_TRUE(requests().empty()) << requests().dump();
}

}  // namespace
