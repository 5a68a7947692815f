/*
 * Turns JSON text into values and back, with failures given as results rather than exceptions. The
 * nesting is measured on the raw text first, so a value that is too deep is never built.
 */
#include "framework/json.h"

namespace fw {

namespace {

// Gives the deepest nesting of `text`, stopping early once it passes `limit`. Brackets inside
// strings do not count; malformed text is left for the reader to describe.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[': case '{':
        // With a limit of 2, "[[[" returns 3 at the third bracket without reading further.
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']': case '}':
        // An unmatched closing bracket must not take the unsigned depth below zero, where it would
        // wrap to a huge number.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

tolve::Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  if (nesting_depth(text, max_depth) > max_depth)
    return tolve::error("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return tolve::error(e.what());
  }
}

std::string to_json_text(const Json& value) {
  // An indent of -1 gives text on one line. The replace handler puts U+FFFD in place of invalid
  // UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    // Signed and unsigned numbers are separate types inside the library but share one name here.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "bytes";
    case Json::value_t::discarded: return "discarded";
  }
  return "unknown";
}

}  // namespace fw
