// The platform's sign-in API over HTTPS: refresh, logout, ticket and client session.
// Every failure is one of three reply classes; the HTTP client's own error texts, the tokens
// and the Authorization header appear in no result, log or error text.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "shared_signin/outcome.h"

namespace tolve::shared_signin {

enum class ReplyClass {
  refused,      // the platform answered 401 or 403: it rejected the credential
  unavailable,  // not sent, no reply head in time, or a status outside 200-299 (not 401/403)
  bad_reply,    // a 2xx whose body did not arrive in full in time, is not JSON, or lacks a member
};

// The word the sign-in jobs show for a class: "refused", "unavailable", "bad-reply".
std::string_view reply_class_word(ReplyClass c);

template <typename T>
using PlatformResult = Outcome<T, ReplyClass>;

inline constexpr std::string_view kSigninUserAgent = "TolveDesktop-Signin/0.1.0";

// The HTTP client of one sign-in operation: User-Agent "TolveDesktop-Signin/0.1.0", 4 s to
// connect, 8 s until the reply's status and headers, then a fresh 8 s for the body; HTTPS only,
// with the system's certificate checks (a test build also trusts its test certificate file).
// Every call goes out on a fresh connection of its own, closed when the call ends, so that a
// request is never sent a second time on another connection; a later call may resume the TLS
// session of an earlier one (libcurl: from this client's own session cache, which ends with the
// client). Move-only; use on one thread.
class SigninClient {
 public:
  // Base address of the sign-in API: the platform's web origin, no trailing slash.
  explicit SigninClient(std::string base_address);
  SigninClient(SigninClient&&) noexcept;
  SigninClient& operator=(SigninClient&&) noexcept;
  ~SigninClient();

  const std::string& base_address() const;

  struct Impl;

 private:
  friend struct ClientAccess;
  std::unique_ptr<Impl> impl_;
};

// A client for the built-in platform origin.
SigninClient signin_client();

struct SessionTokens {
  std::string access_token;   // "token"
  std::string refresh_token;  // "refreshToken"
};

struct ClientSession {
  std::string user_id;        // "user"."id", not empty
  std::string access_token;   // "token"
  std::string refresh_token;  // "refreshToken"
};

// POST /api/auth/refresh {"refreshToken": token} -> new access and refresh tokens.
PlatformResult<SessionTokens> refresh_session(SigninClient& client, std::string_view refresh_token);
// POST /api/auth/logout {"everywhere": true, "refreshToken": token}; the outcome is not reported.
void logout_everywhere(SigninClient& client, std::string_view refresh_token);
// POST /api/sso/ticket {"panel": "kelvo-desktop"} with "Authorization: Bearer <access token>"
// -> a one-time ticket of at least 16 bytes. A token that cannot be a header value is not sent
// (unavailable).
PlatformResult<std::string> request_ticket(SigninClient& client, std::string_view access_token);
// POST /api/sso/client-session {"ticket": ticket} -> a new client session.
PlatformResult<ClientSession> redeem_ticket(SigninClient& client, std::string_view ticket);

}  // namespace tolve::shared_signin
