// The libcurl transport of the sign-in client, built as a module of its own that the sign-in
// library loads on its first call (transport_loader.cpp): one easy handle per client, driven through a
// multi handle so that the head and the body each get their own deadline. Every call opens a
// connection of its own and closes it when it ends; what the easy handle keeps between calls is
// its TLS session cache, so that the second call of an operation resumes the first one's session
// instead of a full handshake.
#include <curl/curl.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "../http_transport.h"
#include "tolve/build_config.h"

namespace tolve::shared_signin::detail {

using Clock = std::chrono::steady_clock;

namespace {

[[maybe_unused]] std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* easy = nullptr;
  Body want = Body::read;
  bool head_done = false;
  long status = 0;
  Clock::time_point head_at;
  std::string body;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {  // not an interim 1xx head
      t->head_done = true;
      t->status = code;
      t->head_at = Clock::now();
      // Only a 2xx body is ever read, and only when the caller wants it.
      if (code < 200 || code > 299 || t->want == Body::ignore) return 0;
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * n);
  return size * n;
}

class CurlTransport final : public Transport {
 public:
  CurlTransport() { build(); }
  ~CurlTransport() override {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  std::optional<HttpReply> post(const std::string& url, const std::string& body, const std::string* bearer,
                                Body want) override;

 private:
  Limits limits;
  std::string trust;  // test builds: the system's CA bundle joined with the test certificates
  CURL* easy = nullptr;
  CURLM* multi = nullptr;

  // Sets the options that stay the same for every call; false when one cannot be set.
  bool configure() {
    curl_easy_reset(easy);
    bool ok = true;
    auto set = [&](CURLoption o, auto v) { ok = ok && curl_easy_setopt(easy, o, v) == CURLE_OK; };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    if (limits.own_settings) {
      set(CURLOPT_USERAGENT, kSigninUserAgent.data());
      set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
      if constexpr (build::kIsTestBuild) {
        if (!trust.empty()) {
          curl_blob blob{trust.data(), trust.size(), CURL_BLOB_NOCOPY};
          set(CURLOPT_CAINFO_BLOB, &blob);
        }
      }
    }
    return ok;
  }

  void build() {
    global_init();
    easy = curl_easy_init();
    multi = curl_multi_init();
    if constexpr (build::kIsTestBuild) {
      // The test platform's certificate is trusted besides, not instead of, the system's
      // store: a CA blob replaces the default bundle, so both go into it.
      std::string joined;
      char* system_bundle = nullptr;
      if (easy != nullptr && curl_easy_getinfo(easy, CURLINFO_CAINFO, &system_bundle) == CURLE_OK &&
          system_bundle != nullptr) {
        joined = read_whole_file(system_bundle).value_or("");
      }
      if (auto extra = read_whole_file(std::string(build::kTestTrustPem))) {
        joined += "\n" + *extra;
        trust = std::move(joined);
      }
    }
    if (easy != nullptr && !configure()) {
      limits = kFallbackLimits;
      configure();
    }
  }
};

std::optional<HttpReply> CurlTransport::post(const std::string& url, const std::string& body,
                                             const std::string* bearer, Body want) {
  if (easy == nullptr || multi == nullptr) return std::nullopt;
  Transfer t;
  t.easy = easy;
  t.want = want;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // No "Expect: 100-continue" pause before a larger body.
  headers = curl_slist_append(headers, "Expect:");
  std::string auth;
  if (bearer != nullptr) {
    auth = "Authorization: Bearer " + *bearer;
    headers = curl_slist_append(headers, auth.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // Every call on a connection of its own, closed when the call ends: on a reused connection
  // that dies before any reply, the transport would send the request again, and a one-time
  // ticket must never be redeemed twice.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

  auto start = Clock::now();
  bool finished = false;
  CURLcode result = CURLE_OK;
  curl_multi_add_handle(multi, easy);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        finished = true;
        result = msg->data.result;
      }
    }
    if (finished) break;
    auto now = Clock::now();
    Clock::time_point deadline =
        !t.head_done ? start + limits.head
        : limits.body.count() > 0 ? t.head_at + limits.body
                                  : start + limits.head;
    if (now >= deadline) break;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  // The header list and the token in it are gone before this call returns.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  std::fill(auth.begin(), auth.end(), '\0');

  if (!t.head_done) return std::nullopt;
  HttpReply reply;
  reply.status = t.status;
  if (finished && result == CURLE_OK) reply.body = std::move(t.body);
  return reply;
}

}  // namespace

}  // namespace tolve::shared_signin::detail

// The module's one entry point (see transport_loader.cpp): a new transport, owned by the caller.
extern "C" __attribute__((visibility("default"))) tolve::shared_signin::detail::Transport*
tolve_signin_curl_transport() {
  return new tolve::shared_signin::detail::CurlTransport();
}
