// Internal: the one thing the platform calls need of an HTTP client, a POST with the sign-in
// client's limits. One implementation per system: libcurl (client_curl.cpp) and WinHTTP
// (windows/client.cpp); each also defines SigninClient::Impl and SigninClient's own members.
#pragma once
#include <optional>
#include <string>

#include "shared_signin/client.h"
#include "shared_signin/reply.h"

namespace tolve::signin {

struct ClientAccess {
  static SigninClient::Impl& of(SigninClient& c) { return *c.impl_; }
};

namespace detail {

// POSTs `body` (JSON) to the client's base address + `path`, with "Authorization: Bearer
// <bearer>" when `bearer` is given. The reply head's status and the body (read only for a 2xx
// status, and only when it arrived in full in time), or nothing when no reply head arrived in
// time or the request was never sent. Leaves no copy of the bearer token behind.
std::optional<HttpReply> post(SigninClient& client, const std::string& path,
                              const std::string& body, const std::string* bearer);

}  // namespace detail
}  // namespace tolve::signin
