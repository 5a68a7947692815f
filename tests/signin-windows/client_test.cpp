// The sign-in client's WinHTTP transport against the fake platform, which scripts/test-windows
// runs on the host's loopback (wine's sockets are the host's): one server whose certificate's
// CA is in the throwaway wine prefix's root store, and one whose CA is not. Their ports arrive in
// TOLVE_TEST_PLATFORM_PORT, TOLVE_TEST_CONTROL_PORT and TOLVE_TEST_UNTRUSTED_PORT; without them
// the tests that need a server are skipped.
//
// The certificate checks are WinHTTP's own, unchanged: the test CA is trusted only because it
// is in the system's store of this prefix.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shared_signin/client.h"

using namespace std::chrono_literals;
using namespace tolve::signin;
using json = nlohmann::json;

namespace {

std::optional<int> port_from(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::atoi(v);
}

// One plain-HTTP request to the fake platform's control port.
std::optional<json> control(const wchar_t* method, const std::wstring& path, const std::string& body = "") {
  static const int port = port_from("TOLVE_TEST_CONTROL_PORT").value_or(0);
  HINTERNET session = WinHttpOpen(L"control", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
  HINTERNET request = WinHttpOpenRequest(connection, method, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  std::optional<json> result;
  if (request != nullptr &&
      WinHttpSendRequest(request, L"Content-Type: application/json\r\n", static_cast<DWORD>(-1),
                         const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                         static_cast<DWORD>(body.size()), 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    std::string text;
    DWORD n = 0;
    while (WinHttpQueryDataAvailable(request, &n) && n > 0) {
      std::string chunk(n, '\0');
      DWORD got = 0;
      if (!WinHttpReadData(request, chunk.data(), n, &got)) break;
      text.append(chunk.data(), got);
    }
    result = json::parse(text, nullptr, false);
  }
  for (HINTERNET h : {request, connection, session})
    if (h != nullptr) WinHttpCloseHandle(h);
  return result;
}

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

TEST_F(WindowsSigninClient, APlatformThatNeverAnswersIsUnavailableAfter8Seconds) {
  script(R"({"path":"/api/auth/refresh","reply":{"action":"hang"}})");
  auto started = std::chrono::steady_clock::now();
  auto r = refresh_session(client, "refresh-token-0001");
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure(), ReplyClass::unavailable);
  EXPECT_GE(took, 7900ms);
  EXPECT_LT(took, 11s);
}

TEST_F(WindowsSigninClient, AStalledBodyIsABadReplyAfter8MoreSeconds) {
  script(R"({"path":"/api/sso/client-session","reply":{"delay":2,"status":200,)"
         R"("json":{"user":{"id":"u"},"token":"t","refreshToken":"r"},"stall_after":5}})");
  auto started = std::chrono::steady_clock::now();
  auto r = redeem_ticket(client, "ticket");
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure(), ReplyClass::bad_reply);
  EXPECT_GE(took, 9900ms) << "2 s to the head, then 8 s for the body";
  EXPECT_LT(took, 13s);
}

TEST_F(WindowsSigninClient, TheBodyGetsItsOwn8SecondsAfterALateHead) {
  script(R"({"path":"/api/auth/refresh","reply":{"delay":5,"status":200,)"
         R"("body":"{\"token\":\"access-0001\",\"refreshToken\":\"refresh-0002\"}",)"
         R"("trickle":{"bytes":6,"interval":0.55}}})");
  auto started = std::chrono::steady_clock::now();
  auto r = refresh_session(client, "refresh-token-0001");
  ASSERT_TRUE(r.ok()) << reply_class_word(r.failure());
  EXPECT_EQ(r->refresh_token, "refresh-0002");
  EXPECT_GT(std::chrono::steady_clock::now() - started, 8500ms);
}

// No server needed: a closed port, and a listener that never takes its connections (TCP is set
// up by the system, TLS never starts), which connecting (TLS included) gives up on after 4 s.
TEST(WindowsSigninClientConnect, AClosedPortAndAServerThatNeverStartsTlsAreUnavailable) {
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int len = sizeof addr;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string base = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  SigninClient closed(base);  // bound, not listening: refused at once
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(describe(request_ticket(closed, "access-token")), "unavailable");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  ASSERT_EQ(listen(s, 8), 0);
  SigninClient silent(base);
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(describe(request_ticket(silent, "access-token")), "unavailable");
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 3900ms);
  EXPECT_LT(took, 7s);
  closesocket(s);
  WSACleanup();
}

}  // namespace
