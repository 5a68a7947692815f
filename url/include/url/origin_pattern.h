// Origin patterns for the capability table: "scheme://host-pattern", where `*` in the host
// pattern stands for any run of characters, dots included, and the empty run. Path, query and
// fragment are not part of a pattern and match anything.
#pragma once
#include <string>
#include <string_view>

#include "tolve/result.h"
#include "url/url.h"

namespace tolve::url {

class OriginPattern {
 public:
  // Compiles a pattern such as "https://app.tolve.ir" or "https://*.tolve.ir".
  // Invalid pattern text (no "://", an empty or invalid scheme or host, a path other than
  // "/", a query or fragment, a port) is an error value.
  static tolve::Result<OriginPattern> compile(std::string_view text);

  // True when `u`'s scheme equals the pattern's scheme and its hostname matches the host
  // pattern (case-insensitively; `u` is already normalised by the parser).
  bool matches(const Url& u) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;  // lower-case ASCII; may contain `*`
};

// Matches a label pattern (window or web-view labels): `*` is any run of characters,
// every other character stands for itself, case-sensitive.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tolve::url
