// Writing JSON strings by the JSON rules, byte for byte (no re-encoding of non-ASCII).
#pragma once
#include <string>
#include <string_view>

namespace tolve::shared_signin::detail {

// Appends `text` as a JSON string: quotation mark and reverse solidus behind a backslash;
// \b \f \n \r \t; other bytes below 0x20 as \u00xx (lower-case hex); every other byte unchanged.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tolve::shared_signin::detail
