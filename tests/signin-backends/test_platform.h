// The fake platform (tests/fake-platform) as the client tests of every system reach it. On
// Windows, scripts/test-windows runs it on the host's loopback (wine's sockets are the host's)
// and passes its ports in TOLVE_TEST_PLATFORM_PORT and TOLVE_TEST_CONTROL_PORT; elsewhere each
// test starts one of its own inside tests/harness/isolate, at the test platform's name.
#pragma once
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>
#else
#include "test_support/fake_platform.h"
#endif

namespace backend_test {

#ifdef _WIN32
inline std::optional<int> port_from(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::atoi(v);
}

// One plain-HTTP request to the fake platform's control port; its JSON answer.
inline std::optional<nlohmann::json> control(const wchar_t* method, const std::wstring& path,
                                             const std::string& body = "") {
  static const int port = port_from("TOLVE_TEST_CONTROL_PORT").value_or(0);
  HINTERNET session = WinHttpOpen(L"control", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
  HINTERNET request = WinHttpOpenRequest(connection, method, path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  std::optional<nlohmann::json> result;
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
    result = nlohmann::json::parse(text, nullptr, false);
  }
  for (HINTERNET h : {request, connection, session})
    if (h != nullptr) WinHttpCloseHandle(h);
  return result;
}

class TestPlatform {
 public:
  // Empty when the platform is there and starts from a clean state, else why not.
  std::string start() {
    if (!port_) return "no fake platform (scripts/test-windows starts one)";
    return control(L"POST", L"/__control/reset") ? "" : "the fake platform does not answer";
  }
  std::string base() const { return "https://localhost:" + std::to_string(port_.value_or(0)); }
  bool script(const std::string& path, const std::string& reply, int times = 0) {
    auto rule = nlohmann::json{{"path", path}, {"times", times}, {"reply", nlohmann::json::parse(reply)}};
    return control(L"POST", L"/__control/script", rule.dump()).has_value();
  }
  size_t requests(const std::string& path) {
    // A named value: a range over a member of a temporary would dangle.
    nlohmann::json all = control(L"GET", L"/__control/requests").value_or(nlohmann::json());
    size_t n = 0;
    for (const auto& r : all["requests"])
      if (r["path"] == path) ++n;
    return n;
  }

 private:
  std::optional<int> port_ = port_from("TOLVE_TEST_PLATFORM_PORT");
};
#else
class TestPlatform {
 public:
  std::string start() { return platform_.start() ? "" : platform_.start_error(); }
  std::string base() const { return "https://app.tolve.test"; }
  bool script(const std::string& path, const std::string& reply, int times = 0) {
    return platform_.script(path, reply, times).ok();
  }
  size_t requests(const std::string& path) { return platform_.requests(path).size(); }

 private:
  tolve::test::FakePlatform platform_;
};
#endif

}  // namespace backend_test
