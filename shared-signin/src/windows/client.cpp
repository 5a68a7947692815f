// The WinHTTP transport of the sign-in client, with the same limits as the libcurl one: about
// 4 s to connect (TLS handshake included), 8 s from the start of the request until the reply's
// status and headers, then a fresh 8 s for the body. WinHTTP's time-outs hold for one
// operation each, so before every operation they are set to what is left of its phase; a time-out
// of 0 would mean "none" to WinHTTP, so the least is 1 ms.
//
// Certificates are checked by the system's rules and against the system's store, which WinHTTP
// does by default and nothing here changes. Redirects are not followed, as with libcurl: a 3xx
// is a status outside 2xx, and the bearer token only ever goes to the address it was meant for.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "../http_transport.h"
#include "platform/win32_text.h"

namespace tolve::signin {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

struct Limits {
  bool own_settings = true;  // User-Agent and connect time-out of our own
  milliseconds connect{4000};
  milliseconds head{8000};  // from the start of the request
  milliseconds body{8000};  // from the end of the head
};

// The fall-back when the client cannot be set up as it should: WinHTTP's defaults with a total
// limit of 30 s.
constexpr Limits kFallbackLimits{false, milliseconds(0), milliseconds(30000), milliseconds(0)};

class Internet {
 public:
  Internet() = default;
  explicit Internet(HINTERNET h) : h_(h) {}
  Internet(Internet&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Internet& operator=(Internet&& o) noexcept {
    reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  ~Internet() { reset(); }
  HINTERNET get() const { return h_; }
  void reset(HINTERNET h = nullptr) {
    if (h_ != nullptr) WinHttpCloseHandle(h_);
    h_ = h;
  }

 private:
  HINTERNET h_ = nullptr;
};

// What is left until `deadline`, as a WinHTTP time-out; nothing when the deadline has passed.
std::optional<int> left_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return std::nullopt;
  return static_cast<int>(std::min<long long>(left, 0x7fffffff));
}

bool set_timeouts(HINTERNET request, int connect, int io) {
  return WinHttpSetTimeouts(request, connect, connect, io, io) != FALSE;
}

// Header text as WinHTTP sends it: one byte per UTF-16 unit, so that each byte of the value goes
// out unchanged.
std::wstring header_bytes(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

void wipe(std::wstring& s) { std::fill(s.begin(), s.end(), L'\0'); }

}  // namespace

struct SigninClient::Impl {
  std::string base;
  Limits limits;
  Internet session;

  void build() {
    session.reset(WinHttpOpen(std::wstring(kSigninUserAgent.begin(), kSigninUserAgent.end()).c_str(),
                              WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.get() == nullptr) {
      limits = kFallbackLimits;
      session.reset(WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
    }
  }

  std::optional<HttpReply> post(const std::string& path, const std::string& body,
                                const std::string* bearer) {
    if (session.get() == nullptr) return std::nullopt;
    const auto start = Clock::now();
    const auto head_deadline = start + limits.head;

    auto url = platform::win32::to_utf16_exact(base + path);
    if (!url) return std::nullopt;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url->c_str(), static_cast<DWORD>(url->size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;  // HTTPS only
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (connection.get() == nullptr) return std::nullopt;
    Internet request(WinHttpOpenRequest(connection.get(), L"POST", object.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        WINHTTP_FLAG_SECURE));
    if (request.get() == nullptr) return std::nullopt;
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);

    std::wstring headers = L"Content-Type: application/json\r\n";
    if (bearer != nullptr) headers += header_bytes("Authorization: Bearer " + *bearer) + L"\r\n";

    // Connecting, the handshake and sending the small request body.
    auto left = left_until(head_deadline);
    int connect = left ? *left : 1;
    if (limits.connect.count() > 0) connect = std::min(connect, static_cast<int>(limits.connect.count()));
    bool sent = left && set_timeouts(request.get(), connect, connect) &&
                WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                   const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                                   static_cast<DWORD>(body.size()), 0);
    wipe(headers);  // the token is gone from our memory once it has been handed over
    if (!sent) return std::nullopt;

    // The reply head, within what is left of the 8 s.
    left = left_until(head_deadline);
    if (!left) return std::nullopt;
    DWORD head_left = static_cast<DWORD>(*left);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_left, sizeof head_left);
    if (!set_timeouts(request.get(), *left, *left) || !WinHttpReceiveResponse(request.get(), nullptr))
      return std::nullopt;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return std::nullopt;
    HttpReply reply;
    reply.status = static_cast<long>(status);
    if (status < 200 || status > 299) return reply;  // only a 2xx body is ever read

    // The body, within its own 8 s from the end of the head.
    const auto body_deadline = limits.body.count() > 0 ? Clock::now() + limits.body : head_deadline;
    std::string text;
    for (;;) {
      left = left_until(body_deadline);
      if (!left || !set_timeouts(request.get(), *left, *left)) return reply;
      DWORD waiting = 0;
      if (!WinHttpQueryDataAvailable(request.get(), &waiting)) return reply;
      if (waiting == 0) break;  // the end of the body
      std::string chunk(waiting, '\0');
      DWORD got = 0;
      if (!WinHttpReadData(request.get(), chunk.data(), waiting, &got)) return reply;
      text.append(chunk.data(), got);
    }
    if (!left_until(body_deadline)) return reply;
    reply.body = std::move(text);
    return reply;
  }
};

SigninClient::SigninClient(std::string base_address) : impl_(std::make_unique<Impl>()) {
  impl_->base = std::move(base_address);
  impl_->build();
}
SigninClient::SigninClient(SigninClient&&) noexcept = default;
SigninClient& SigninClient::operator=(SigninClient&&) noexcept = default;
SigninClient::~SigninClient() = default;

const std::string& SigninClient::base_address() const { return impl_->base; }

namespace detail {

std::optional<HttpReply> post(SigninClient& client, const std::string& path,
                              const std::string& body, const std::string* bearer) {
  return ClientAccess::of(client).post(path, body, bearer);
}

}  // namespace detail
}  // namespace tolve::signin
