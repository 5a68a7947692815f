// Reads JSON lines {"input": "...", "base": "..." | null} on stdin and writes, for each, one
// JSON line with the parsed URL's eleven components or {"failure": true}. A base that does not
// parse makes the whole case a failure. Lines that are not such objects are answered with
// {"error": "..."} so the caller sees them.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    nlohmann::json out;
    // A line that is not JSON (invalid UTF-8 included) is answered with an error line.
    auto in = nlohmann::json::parse(line, nullptr, false);
    if (in.is_discarded() || !in.is_object() || !in.contains("input") || !in["input"].is_string()) {
      out = {{"error", "expected {\"input\": string, \"base\": string|null}"}};
    } else {
      std::string input = in["input"].get<std::string>();
      tolve::Result<tolve::url::Url> r = tolve::error("");
      if (in.contains("base") && in["base"].is_string()) {
        r = tolve::url::parse(input, std::string_view(in["base"].get<std::string>()));
      } else {
        r = tolve::url::parse(input);
      }
      if (!r.ok()) {
        out = {{"failure", true}};
      } else {
        const tolve::url::Url& u = *r;
        out = {{"href", u.href()},         {"origin", u.origin()},     {"protocol", u.protocol()},
               {"username", u.username()}, {"password", u.password()}, {"host", u.host()},
               {"hostname", u.hostname()}, {"port", u.port()},         {"pathname", u.pathname()},
               {"search", u.search()},     {"hash", u.hash()}};
      }
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
