// JSON values as the framework passes them: nlohmann::json, plus a bounded reader for bodies
// that come from pages.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tolve/result.h"

namespace tolve::framework {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects that parse_json accepts.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses `text` as one JSON value. Text nested deeper than `max_depth` is refused before any
// value is built (so a hostile body cannot exhaust the stack or the heap through nesting);
// malformed text gives the reader's reason.
tolve::Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Serialises `value` compactly; invalid UTF-8 inside strings is replaced (never throws).
std::string to_json_text(const Json& value);

// The name of a JSON value's type as argument errors write it: "null", "boolean", "string",
// "integer", "floating point", "array", "map", ...
std::string json_type_name(const Json& value);

}  // namespace tolve::framework
