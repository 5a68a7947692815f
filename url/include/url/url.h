// A URL parsed by the WHATWG URL Standard's basic URL parser (https://url.spec.whatwg.org/).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolve/result.h"

namespace tolve::url {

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
  static constexpr std::uint32_t kNone = 0xffffffffu;
  std::string_view slice(std::uint32_t from, std::uint32_t to) const {
    return std::string_view(href_).substr(from, to - from);
  }
  std::uint32_t path_end() const;
  std::string_view username_view() const;
  std::string_view password_view() const;
  std::string_view query_view() const;

  // href_ = scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
  //         ["?" query] ["#" fragment]
  // Offsets into href_, filled in by the parser:
  //   scheme_end_     the ":" after the scheme
  //   username_end_   end of the username (start is scheme_end_ + 3 with a host)
  //   host_start_     first byte of the host (just after "@" when there are credentials)
  //   host_end_       end of the host
  //   path_start_     first byte of the path (after ":port" and any "/." marker)
  //   query_start_    the "?" or kNone;   fragment_start_: the "#" or kNone
  std::string href_;
  std::uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0,
                path_start_ = 0, query_start_ = kNone, fragment_start_ = kNone;
  std::optional<std::uint16_t> port_;
  bool has_host_ = false, has_opaque_path_ = false, special_ = false;
};

// Parses `input` (UTF-8) against an optional base URL. Invalid UTF-8 is a failure.
tolve::Result<Url> parse(std::string_view input, const Url* base = nullptr);
// Convenience: parses `base` first; a base that fails to parse fails the whole call.
tolve::Result<Url> parse(std::string_view input, std::string_view base);

}  // namespace tolve::url
