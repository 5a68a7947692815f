/*
 * Finds the boot language by asking the Windows registry, through the `reg` program, for a
 * language number stored under the shell's keys. read_boot_language tries the candidate keys in
 * order, reads the last token of each answer as a decimal number and maps the first one that
 * parses to a language code. Nothing is kept between calls, and every failure ends in the empty
 * string.
 */
#include "shell_core/boot_language.h"

#include <chrono>

#include "platform/process.h"
#include "tolve/text.h"

namespace tolve::shell_core {
namespace {

// `reg` runs on the event loop's thread, inside the start-up hook: one that has not ended by
// then is ended, and its key counts as unreadable.
constexpr std::chrono::milliseconds kWaitLimit{2000};

}  // namespace

std::vector<std::string> installer_language_keys(const ShellIdentity& identity) {
  std::vector<std::string> makers;
  if (identity.publisher) makers.push_back(*identity.publisher);
  const std::string& id = identity.identifier;
  if (const auto first = id.find('.'); first != std::string::npos) {
    const auto second = id.find('.', first + 1);
    // For an identifier "a.bcd.e" the dots are at 1 and 5, so substr(2, 3) gives "bcd"; without a
    // second dot the whole rest is taken.
    makers.push_back(id.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                      : second - first - 1));
  }
  std::vector<std::string> keys;
  for (const std::string& maker : makers) {
    keys.push_back("HKCU\\Software\\" + maker + "\\" + identity.product_name);
  }
  return keys;
}

std::optional<std::uint32_t> installer_language_value(std::string_view reg_output) {
  // The last token: the text after the last white space that is followed by something else.
  const std::string text = utf8::sanitize(reg_output);
  std::size_t token_start = 0, token_end = 0;
  bool in_token = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const bool space = utf8::is_white_space(utf8::next(text, pos));
    if (!space && !in_token) token_start = at;
    // Moves on with every non-space character, so white space after the last token, such as the
    // line end, leaves its bounds untouched.
    if (!space) token_end = pos;
    in_token = !space;
  }
  std::string_view token = std::string_view(text).substr(token_start, token_end - token_start);
  if (token.empty()) return std::nullopt;
  if (token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : token) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    // Tested after each digit, so that the 64-bit value cannot overflow however long the token is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string boot_language_for(std::uint32_t language_id) {
  // The low ten bits are the primary language: 1065 is 0x429, which leaves 0x29 and gives "fa".
  switch (language_id & 0x3FF) {
    case 0x29: return "fa";
    case 0x09: return "en";
    case 0x01: return "ar";
    default: return "";
  }
}

std::string read_boot_language(const ShellIdentity& identity) {
  for (const std::string& key : installer_language_keys(identity)) {
    tolve::platform::ProcessSpec spec;
    spec.program = "reg";
    spec.args = {"query", key, "/v", "Installer Language"};
    spec.in = tolve::platform::Stdio::Null;
    spec.out = tolve::platform::Stdio::Pipe;
    spec.err = tolve::platform::Stdio::Pipe;
    spec.no_window = true;
    auto finished = tolve::platform::run(spec, kWaitLimit);
    if (!finished) continue;
    // The first number that parses ends the search, even when its language is not known and the
    // answer is empty.
    if (auto value = installer_language_value(finished->out)) return boot_language_for(*value);
  }
  return "";
}

}  // namespace tolve::shell_core
