// A URL parsed by the WHATWG URL Standard's basic URL parser (https://url.spec.whatwg.org/).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolve/result.h"

namespace url {

// A parsed URL record. Accessors follow the standard's URL API (the `URL` class), so
// protocol() ends in ":", search() and hash() begin with "?"/"#" or are empty, and port() is
// empty for the scheme's default port.
class Url {
 public:
  // The serialized URL (the standard's URL serializer, fragment included).
  const std::string& href() const { return href_; }
  // The serialization of the URL's origin: "scheme://host[:port]", or "null" for an opaque origin.
  std::string origin() const;
  std::string protocol() const;   // "https:"
  std::string_view scheme() const;  // "https"
  std::string username() const;
  std::string password() const;
  std::string host() const;       // hostname plus ":port" when a port is set
  std::string hostname() const;   // serialized host; IPv6 in brackets; "" when there is none
  std::string port() const;       // "" or the decimal port
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  bool has_host() const;          // the URL's host is not null
  bool is_special() const;        // the scheme is one of the standard's special schemes
  std::optional<std::uint16_t> port_number() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Parser;
  std::string href_;
  // Component boundaries inside href_, filled in by the parser.
  struct Parts;
  std::uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0,
                port_end_ = 0, path_start_ = 0, query_start_ = 0, fragment_start_ = 0;
  std::optional<std::uint16_t> port_;
  bool has_host_ = false, has_opaque_path_ = false, has_query_ = false, has_fragment_ = false;
};

// Parses `input` (UTF-8) against an optional base URL. Invalid UTF-8 is a failure.
tolve::Result<Url> parse(std::string_view input, const Url* base = nullptr);
// Convenience: parses `base` first; a base that fails to parse fails the whole call.
tolve::Result<Url> parse(std::string_view input, std::string_view base);

}  // namespace url
