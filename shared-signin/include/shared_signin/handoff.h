// The hand-off address: the platform page that turns a one-time ticket into a web session of
// the panel and then forwards the window to a path of the platform's own origin.
#pragma once
#include <string>
#include <string_view>

namespace tolve::shared_signin {

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex); a space is %20.
std::string percent_encode(std::string_view text);

// Reduces any text (an address, a path, anything) to a path on the platform's origin: the path,
// query and fragment after any scheme and host, always beginning with exactly one "/".
std::string safe_next_path(std::string_view text);

// base + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded next path.
// The ticket and the path are passed raw; `base` is the sign-in API's base address.
std::string session_url(std::string_view base, std::string_view ticket, std::string_view next_path);

}  // namespace tolve::shared_signin
