// UTF-8 reading and writing for the shell's text rules. Internal to tolve_shell_core.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tolve::shell_core::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar value that starts at text[pos] and advances `pos` past it. An invalid
// sequence gives U+FFFD and advances past its longest valid-looking prefix (at least one byte),
// so that each maximal invalid subpart becomes one replacement character.
char32_t next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of scalar value `c` to `out`.
void append(std::string& out, char32_t c);

// `text` with every invalid sequence replaced by U+FFFD.
std::string sanitize(std::string_view text);

// The White_Space property of Unicode.
bool is_white_space(char32_t c);

}  // namespace tolve::shell_core::utf8
