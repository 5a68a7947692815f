// Small text rules shared by the sign-in code and its callers.
#pragma once
#include <string_view>

namespace tolve::shared_signin {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text without Unicode white space (the White_Space property: ASCII space, tab, line feed,
// vertical tab, form feed, carriage return, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000) at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace tolve::shared_signin
