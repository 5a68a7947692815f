// Fuzzing the readers of outside text: stored records, stamp-like numbers, follow-on paths.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared_signin/handoff.h"
#include "shared_signin/record.h"
#include "shared_signin/text.h"

using namespace tolve::shared_signin;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // A record that the reader hands out obeys the rules and survives its own JSON text.
  if (auto record = SharedRecord::parse(text)) {
    check(record->version() == 1);
    check(!record->user_id().empty() && record->user_id().size() <= 64);
    check(record->refresh_token().size() >= 16 && record->refresh_token().size() <= 4096);
    check(is_token_text(record->refresh_token()));
    auto again = SharedRecord::parse(record->to_json());
    check(again && again->to_json() == record->to_json());
  }

  // Whatever the text, the follow-on path is one path of the origin.
  std::string path = safe_next_path(text);
  check(!path.empty() && path[0] == '/');
  check(path.size() == 1 || (path[1] != '/' && path[1] != '\\'));
  check(path.find("://") == std::string::npos || text.find("://") != text.rfind("://"));

  std::string_view trimmed = trim_unicode_whitespace(text);
  check(trimmed.size() <= text.size());
  check(text.find(trimmed) != std::string_view::npos);

  std::string encoded = percent_encode(text);
  check(encoded.size() >= text.size() && encoded.size() <= 3 * text.size());
  return 0;
}
