// The platform's sign-in API: the client, the four calls, their bodies and the sorting of
// replies. The HTTP transport underneath is the system's own (http_transport.h).
#include "shared_signin/client.h"

#include <algorithm>

#include "http_transport.h"
#include "json_text.h"
#include "shared_signin/reply.h"
#include "tolve/build_config.h"

namespace tolve::shared_signin {

using json = nlohmann::json;

namespace {

// Whether HTTP allows the text as a header value: no control character but tab.
bool is_header_value(std::string_view v) {
  for (char ch : v) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

struct SigninClient::Impl {
  std::string base;
  std::unique_ptr<detail::Transport> transport;
};

SigninClient::SigninClient(std::string base_address) : impl_(std::make_unique<Impl>()) {
  impl_->base = std::move(base_address);
  impl_->transport = detail::make_transport();
}
SigninClient::SigninClient(SigninClient&&) noexcept = default;
SigninClient& SigninClient::operator=(SigninClient&&) noexcept = default;
SigninClient::~SigninClient() = default;

const std::string& SigninClient::base_address() const { return impl_->base; }

SigninClient signin_client() { return SigninClient(std::string(build::kPlatformOrigin)); }

namespace detail {

std::optional<HttpReply> post(SigninClient& client, const std::string& path, const std::string& body,
                              const std::string* bearer, Body want) {
  auto& impl = ClientAccess::of(client);
  if (impl.transport == nullptr) return std::nullopt;
  return impl.transport->post(impl.base + path, body, bearer, want);
}

}  // namespace detail

std::string_view reply_class_word(ReplyClass c) {
  switch (c) {
    case ReplyClass::refused: return "refused";
    case ReplyClass::unavailable: return "unavailable";
    case ReplyClass::bad_reply: return "bad-reply";
  }
  return "unavailable";
}

PlatformResult<json> read_json(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return ReplyClass::refused;
  if (reply.status < 200 || reply.status > 299) return ReplyClass::unavailable;
  if (!reply.body) return ReplyClass::bad_reply;
  json value = json::parse(*reply.body, nullptr, false);
  if (value.is_discarded()) return ReplyClass::bad_reply;
  return value;
}

namespace {

PlatformResult<json> call(SigninClient& client, const std::string& path, const std::string& body,
                          const std::string* bearer = nullptr) {
  auto reply = detail::post(client, path, body, bearer);
  if (!reply) return ReplyClass::unavailable;
  return read_json(*reply);
}

// The member `key` as a string, when the value is an object that has it.
const std::string* string_member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::string body_of(std::initializer_list<std::pair<const char*, std::string>> members) {
  // Members are given in the byte order of their keys; values are already JSON.
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ",";
    detail::append_json_string(out, key);
    out += ":" + value;
  }
  return out + "}";
}

std::string json_string(std::string_view s) {
  std::string out;
  detail::append_json_string(out, s);
  return out;
}

}  // namespace

PlatformResult<SessionTokens> refresh_session(SigninClient& client, std::string_view refresh_token) {
  auto value = call(client, "/api/auth/refresh", body_of({{"refreshToken", json_string(refresh_token)}}));
  if (!value) return value.failure();
  const std::string* token = string_member(*value, "token");
  if (token == nullptr) return ReplyClass::bad_reply;
  const std::string* refresh = string_member(*value, "refreshToken");
  if (refresh == nullptr) return ReplyClass::bad_reply;
  return SessionTokens{*token, *refresh};
}

void logout_everywhere(SigninClient& client, std::string_view refresh_token) {
  // The reply is not read: the call ends once its head is in, so a slow body does not keep the
  // caller (and the device lock it holds) waiting.
  auto ignored = detail::post(client, "/api/auth/logout",
                              body_of({{"everywhere", "true"}, {"refreshToken", json_string(refresh_token)}}),
                              nullptr, detail::Body::ignore);
  (void)ignored;
}

PlatformResult<std::string> request_ticket(SigninClient& client, std::string_view access_token) {
  if (!is_header_value(access_token)) return ReplyClass::unavailable;
  std::string bearer(access_token);
  auto value = call(client, "/api/sso/ticket", body_of({{"panel", json_string("kelvo-desktop")}}), &bearer);
  std::fill(bearer.begin(), bearer.end(), '\0');
  if (!value) return value.failure();
  const std::string* ticket = string_member(*value, "ticket");
  if (ticket == nullptr || ticket->size() < 16) return ReplyClass::bad_reply;
  return *ticket;
}

PlatformResult<ClientSession> redeem_ticket(SigninClient& client, std::string_view ticket) {
  auto value = call(client, "/api/sso/client-session", body_of({{"ticket", json_string(ticket)}}));
  if (!value) return value.failure();
  if (!value->is_object()) return ReplyClass::bad_reply;
  auto user = value->find("user");
  if (user == value->end() || !user->is_object()) return ReplyClass::bad_reply;
  const std::string* id = string_member(*user, "id");
  if (id == nullptr || id->empty()) return ReplyClass::bad_reply;
  const std::string* token = string_member(*value, "token");
  if (token == nullptr) return ReplyClass::bad_reply;
  const std::string* refresh = string_member(*value, "refreshToken");
  if (refresh == nullptr) return ReplyClass::bad_reply;
  return ClientSession{*id, *token, *refresh};
}

}  // namespace tolve::shared_signin
