// Fuzz target: arbitrary bytes as a URL (optionally "input\nbase"). Whatever parses must
// serialize to a string that parses back to the same URL, and the accessors must describe
// that serialization.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/origin_pattern.h"
#include "url/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  [%.*s]\n  second: [%.*s]\n", what, static_cast<int>(a.size()),
               a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

void check_round_trip(const tolve::url::Url& u) {
  const std::string& href = u.href();
  auto again = tolve::url::parse(href);
  if (!again.ok()) fail("serialization does not parse", href, again.error());
  if (!(*again == u)) fail("parse(serialize(u)) != u", href, again->href());
  auto third = tolve::url::parse(again->href());
  if (!third.ok() || third->href() != again->href()) fail("not idempotent", again->href(), href);

  // The components are pieces of the serialization, in order.
  std::string protocol = u.protocol();
  if (href.compare(0, protocol.size(), protocol) != 0) fail("protocol is not a prefix", href, protocol);
  std::string hash = u.hash();
  if (!hash.empty() && href.compare(href.size() - hash.size(), hash.size(), hash) != 0)
    fail("hash is not a suffix", href, hash);
  // The serialization is made of the accessors' values; an empty query or fragment may still
  // leave its "?" or "#" behind.
  const std::string path = u.pathname();
  std::string rebuilt = protocol;
  if (u.has_host()) {
    rebuilt += "//";
    const std::string user = u.username(), pass = u.password();
    if (!user.empty() || !pass.empty()) rebuilt += user + (pass.empty() ? "" : ":" + pass) + "@";
    rebuilt += u.host();
  } else if (path.starts_with("//")) {
    rebuilt += "/.";  // keeps such a path from reading as a host
  }
  rebuilt += path;
  if (href.compare(0, rebuilt.size(), rebuilt) != 0) fail("the accessors do not begin href", href, rebuilt);
  std::string_view rest = std::string_view(href).substr(rebuilt.size());
  for (const auto& [part, mark] : {std::pair{u.search(), '?'}, std::pair{hash, '#'}}) {
    if (part.empty() && rest.starts_with(mark)) rest.remove_prefix(1);
    if (!rest.starts_with(part)) fail("the accessors do not make up href", href, part);
    rest.remove_prefix(part.size());
  }
  if (!rest.empty()) fail("href holds more than the accessors", href, rest);
  (void)u.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t nl = text.find('\n');

  if (auto u = tolve::url::parse(text); u.ok()) check_round_trip(*u);

  if (nl != std::string_view::npos) {
    std::string_view input = text.substr(0, nl), base_text = text.substr(nl + 1);
    if (auto base = tolve::url::parse(base_text); base.ok()) {
      if (auto u = tolve::url::parse(input, &base.value()); u.ok()) check_round_trip(*u);
    }
    if (auto p = tolve::url::OriginPattern::compile(input); p.ok()) {
      if (auto u = tolve::url::parse(base_text); u.ok()) (void)p->matches(*u);
    }
    (void)tolve::url::glob_match(input, base_text);
  }
  return 0;
}
