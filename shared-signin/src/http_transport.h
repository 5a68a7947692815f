// Internal: the one thing the platform calls need of an HTTP client, a POST with the sign-in
// client's limits. One transport per system over its own HTTP client: libcurl
// (posix/client.cpp) and WinHTTP (windows/client.cpp); the SigninClient around it is client.cpp's.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "shared_signin/client.h"
#include "shared_signin/reply.h"

namespace tolve::shared_signin {

struct ClientAccess {
  static SigninClient::Impl& of(SigninClient& c) { return *c.impl_; }
};

namespace detail {

// The phases of one request: connecting (TLS included), everything up to the end of the reply
// head, then the body, each with its own limit.
struct Limits {
  bool own_settings = true;  // User-Agent and connect time-out of our own
  std::chrono::milliseconds connect{4000};
  std::chrono::milliseconds head{8000};  // from the start of the request
  std::chrono::milliseconds body{8000};  // from the end of the head
};

// The fall-back when the client cannot be set up as it should: the HTTP client's defaults with
// a total limit of 30 s.
inline constexpr Limits kFallbackLimits{false, std::chrono::milliseconds(0), std::chrono::milliseconds(30000),
                                        std::chrono::milliseconds(0)};

// What to do with a 2xx reply's body.
enum class Body { read, ignore };

class Transport {
 public:
  virtual ~Transport() = default;
  // POSTs `body` (JSON) to `url`, with "Authorization: Bearer <bearer>" when `bearer` is
  // given, each call on a connection of its own. The reply head's status, and the body when
  // `want` is Body::read, the status is 2xx and the body arrived in full in time; nothing when
  // no reply head arrived in time or the request was never sent. With Body::ignore the call
  // ends as soon as the head is in. Leaves no copy of the bearer token behind.
  virtual std::optional<HttpReply> post(const std::string& url, const std::string& body,
                                        const std::string* bearer, Body want) = 0;
};

// The system's transport, set up with the client's limits (or the fall-back ones).
std::unique_ptr<Transport> make_transport();

// POSTs to the client's base address + `path` (see Transport::post).
std::optional<HttpReply> post(SigninClient& client, const std::string& path, const std::string& body,
                              const std::string* bearer, Body want = Body::read);

}  // namespace detail
}  // namespace tolve::shared_signin
