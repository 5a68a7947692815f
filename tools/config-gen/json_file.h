// Reading the configuration's JSON files strictly: a duplicate key in any object is an error
// (the JSON text itself would allow it and silently keep one value), and `@NAME@` placeholders
// in string values are filled from the build's settings.
#pragma once
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tolve/result.h"

namespace config_gen {

using Json = nlohmann::ordered_json;
using Substitutions = std::map<std::string, std::string, std::less<>>;

// Parses `text`; `where` names the source in error texts.
tolve::Result<Json> parse_json(std::string_view text, std::string_view where);
tolve::Result<Json> read_json_file(const std::filesystem::path& path);

// Replaces every `@NAME@` (NAME of A-Z, 0-9 and `_`) in every string value of `value` with
// subs[NAME]; a placeholder without a value is an error. Other `@` characters stay.
tolve::Result<void> substitute(Json& value, const Substitutions& subs, std::string_view where);

// Fails when `object` is not an object or has a key outside `allowed`.
tolve::Result<void> only_keys(const Json& object, std::initializer_list<std::string_view> allowed,
                              std::string_view where);

tolve::Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace config_gen
