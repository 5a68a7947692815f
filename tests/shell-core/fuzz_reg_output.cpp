// Fuzzes the reader of `reg query` output: it never crashes, a value it finds is written in the
// output, and an output that plainly ends in a number gives exactly that number.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "shell_core/boot_language.h"

namespace {

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto value = tolve::shell_core::installer_language_value(input);
  if (value && input.find(std::to_string(*value)) == std::string_view::npos) std::abort();

  std::string_view rest = input;
  while (!rest.empty() && ascii_space(rest.back())) rest.remove_suffix(1);
  std::size_t start = rest.size();
  while (start > 0 && digit(rest[start - 1])) --start;
  if (start == rest.size()) return 0;
  const std::string_view digits = rest.substr(start);
  if (start > 0 && rest[start - 1] == '+') --start;
  if (start > 0 && !ascii_space(rest[start - 1])) return 0;
  // The last token is [+]digits: it must be read as that number, or as nothing on overflow.
  std::optional<std::uint32_t> expected;
  std::uint64_t v = 0;
  bool overflow = false;
  for (const char c : digits) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) {
      overflow = true;
      break;
    }
  }
  if (!overflow) expected = static_cast<std::uint32_t>(v);
  if (value != expected) std::abort();
  return 0;
}
