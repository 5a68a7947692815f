// The WinHTTP transport of the sign-in client, with the same limits as the libcurl one: about
// 4 s to connect (TLS handshake included), 8 s from the start of the request until the reply's
// status and headers, then a fresh 8 s for the body.
//
// WinHTTP's own time-outs hold for one operation each, and not every implementation applies
// them to every wait (under wine a stalled TLS handshake or reply head waits for ever), so each
// request runs on a thread of its own and the caller waits for it only until the phase's
// deadline. A request given up on is left to end by itself; it owns everything it uses.
//
// Certificates are checked by the system's rules and against the system's store, which WinHTTP
// does by default and nothing here changes. Redirects are not followed, as with libcurl: a 3xx
// is a status outside 2xx, and the bearer token only ever goes to the address it was meant for.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "../http_transport.h"
#include "platform/win32_text.h"

namespace tolve::shared_signin::detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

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

bool set_timeouts(HINTERNET request, milliseconds connect, milliseconds io) {
  auto ms = [](milliseconds d) { return static_cast<int>(std::max<long long>(d.count(), 1)); };
  return WinHttpSetTimeouts(request, ms(connect), ms(connect), ms(io), ms(io)) != FALSE;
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

// What a request's thread and its caller share.
struct Exchange {
  std::mutex mutex;
  std::condition_variable changed;
  bool sent = false;       // connected (TLS included) and the request sent
  bool head_done = false;  // the status is known
  bool finished = false;   // the thread is done with the request
  bool body_complete = false;
  long status = 0;
  Clock::time_point head_at;
  std::string body;
};

void mark_sent(Exchange* exchange) {
  std::lock_guard<std::mutex> lock(exchange->mutex);
  exchange->sent = true;
  exchange->changed.notify_all();
}

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (context != 0 && (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST ||
                       status == WINHTTP_CALLBACK_STATUS_REQUEST_SENT))
    mark_sent(reinterpret_cast<Exchange*>(context));
}

// One request, everything it needs owned by it.
struct Request {
  std::shared_ptr<Internet> session;
  std::shared_ptr<Exchange> exchange;
  Limits limits;
  Body want = Body::read;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;
  std::wstring headers;
  std::string body;

  void run() {
    perform();
    wipe(headers);
    std::lock_guard<std::mutex> lock(exchange->mutex);
    exchange->finished = true;
    exchange->changed.notify_all();
  }

  void perform() {
    Internet connection(WinHttpConnect(session->get(), host.c_str(), port, 0));
    if (connection.get() == nullptr) return;
    Internet request(WinHttpOpenRequest(connection.get(), L"POST", object.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        WINHTTP_FLAG_SECURE));
    if (request.get() == nullptr) return;
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    // Every call on a connection of its own, closed when the call ends: a request is never sent
    // again on another connection after a kept one died under it.
    DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive, sizeof no_keep_alive);
    // The connection stands (TLS included) once WinHTTP starts sending the request, which
    // some implementations do inside a WinHttpSendRequest that returns only with the reply head.
    Exchange* context = exchange.get();
    WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    WinHttpSetStatusCallback(request.get(), on_status, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
    const milliseconds connect = limits.connect.count() > 0 ? limits.connect : limits.head;
    if (!set_timeouts(request.get(), connect, limits.head)) return;
    const bool sent = WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                         body.data(), static_cast<DWORD>(body.size()),
                                         static_cast<DWORD>(body.size()), 0);
    wipe(headers);  // the token is gone from our memory once it has been handed over
    if (!sent) return;
    mark_sent(exchange.get());
    if (!WinHttpReceiveResponse(request.get(), nullptr)) return;
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return;
    {
      std::lock_guard<std::mutex> lock(exchange->mutex);
      exchange->head_done = true;
      exchange->status = static_cast<long>(status);
      exchange->head_at = Clock::now();
      exchange->changed.notify_all();
    }
    // Only a 2xx body is ever read, and only when the caller wants it.
    if (status < 200 || status > 299 || want == Body::ignore) return;

    if (limits.body.count() > 0) set_timeouts(request.get(), connect, limits.body);
    std::string text;
    for (;;) {
      DWORD waiting = 0;
      if (!WinHttpQueryDataAvailable(request.get(), &waiting)) return;
      if (waiting == 0) break;  // the end of the body
      std::string chunk(waiting, '\0');
      DWORD got = 0;
      if (!WinHttpReadData(request.get(), chunk.data(), waiting, &got)) return;
      text.append(chunk.data(), got);
    }
    std::lock_guard<std::mutex> lock(exchange->mutex);
    exchange->body = std::move(text);
    exchange->body_complete = true;
  }
};

class WinHttpTransport final : public Transport {
 public:
  WinHttpTransport() {
    session->reset(WinHttpOpen(std::wstring(kSigninUserAgent.begin(), kSigninUserAgent.end()).c_str(),
                               WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (session->get() == nullptr) {
      limits = kFallbackLimits;
      session->reset(WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    }
  }

  std::optional<HttpReply> post(const std::string& address, const std::string& body, const std::string* bearer,
                                Body want) override {
    if (session->get() == nullptr) return std::nullopt;
    const auto start = Clock::now();
    const auto head_deadline = start + limits.head;

    auto url = tolve::platform::win32::to_utf16_exact(address);
    if (!url) return std::nullopt;
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url->c_str(), static_cast<DWORD>(url->size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;  // HTTPS only

    auto request = std::make_shared<Request>();
    request->session = session;
    request->exchange = std::make_shared<Exchange>();
    request->limits = limits;
    request->want = want;
    request->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    request->port = parts.nPort;
    request->object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    request->object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (request->object.empty()) request->object = L"/";
    request->headers = L"Content-Type: application/json\r\n";
    if (bearer != nullptr) request->headers += header_bytes("Authorization: Bearer " + *bearer) + L"\r\n";
    request->body = body;
    std::shared_ptr<Exchange> exchange = request->exchange;

    try {
      std::thread([request] { request->run(); }).detach();
    } catch (const std::system_error&) {
      wipe(request->headers);
      return std::nullopt;
    }

    std::unique_lock<std::mutex> lock(exchange->mutex);
    // Connecting, the TLS handshake and sending the small request body: the connect limit.
    if (limits.connect.count() > 0 &&
        !exchange->changed.wait_until(lock, std::min(start + limits.connect, head_deadline),
                                      [&] { return exchange->sent || exchange->finished; }))
      return std::nullopt;
    exchange->changed.wait_until(lock, head_deadline, [&] { return exchange->head_done || exchange->finished; });
    if (!exchange->head_done) return std::nullopt;  // no reply head in time
    HttpReply reply;
    reply.status = exchange->status;
    if (reply.status < 200 || reply.status > 299 || want == Body::ignore) return reply;
    const auto body_deadline = limits.body.count() > 0 ? exchange->head_at + limits.body : head_deadline;
    exchange->changed.wait_until(lock, body_deadline, [&] { return exchange->finished; });
    if (exchange->finished && exchange->body_complete) reply.body = std::move(exchange->body);
    return reply;
  }
 private:
  Limits limits;
  std::shared_ptr<Internet> session = std::make_shared<Internet>();
};

}  // namespace

std::unique_ptr<Transport> make_transport() { return std::make_unique<WinHttpTransport>(); }

}  // namespace tolve::shared_signin::detail
