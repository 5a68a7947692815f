#include "shared_signin/handoff.h"

#include "shared_signin/text.h"

namespace tolve::shared_signin {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~';
    if (kept) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string safe_next_path(std::string_view text) {
  std::string_view s = trim_unicode_whitespace(text);
  // Whatever comes before the first "://" is a scheme and cannot be kept; the host that
  // follows it ends at the first "/", "?" or "#" and is dropped with it.
  if (auto scheme_end = s.find("://"); scheme_end != std::string_view::npos) {
    s.remove_prefix(scheme_end + 3);
  }
  std::string out;
  auto cut = s.find_first_of("/?#");
  if (cut == std::string_view::npos) {
    out = "/";
  } else if (s[cut] == '/') {
    out = std::string(s.substr(cut));
  } else {
    out = "/" + std::string(s.substr(cut));
  }
  // A path that starts with two separators ("//host") is read by browsers as another host,
  // and they take a backslash for "/" and skip tabs and line breaks in an address: the
  // leading run of such characters becomes a single "/".
  size_t lead = 0;
  while (lead < out.size() &&
         (out[lead] == '/' || out[lead] == '\\' || out[lead] == '\t' || out[lead] == '\n' ||
          out[lead] == '\r')) {
    ++lead;
  }
  return "/" + out.substr(lead);
}

std::string session_url(std::string_view base, std::string_view ticket, std::string_view next_path) {
  return std::string(base) + "/api/sso/session?ticket=" + percent_encode(ticket) +
         "&next=" + percent_encode(next_path);
}

}  // namespace tolve::shared_signin
