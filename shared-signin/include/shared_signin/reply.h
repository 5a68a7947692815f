// How a reply of the platform's sign-in API is sorted into a JSON value or a reply class.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared_signin/client.h"

namespace tolve::shared_signin {

struct HttpReply {
  long status = 0;
  // The whole body, or nothing when it did not arrive in full within its time-out (only read
  // for a 2xx status).
  std::optional<std::string> body;
};

// 401/403: refused; other statuses outside 200-299: unavailable; a 2xx whose body is missing
// or is not one JSON value: bad reply; otherwise the value (of any kind).
PlatformResult<nlohmann::json> read_json(const HttpReply& reply);

}  // namespace tolve::shared_signin
