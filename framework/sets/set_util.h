// Small helpers shared by the built-in command sets.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/args.h"
#include "framework/invoke.h"
#include "framework/json.h"
#include "tolve/result.h"

namespace tolve::framework::sets {

// The command name of a "plugin:FAMILY|CMD" key, or nullopt for any other key.
inline std::optional<std::string_view> command_of(const Invoke& call, std::string_view family) {
  std::string_view key = call.command();
  std::string prefix = "plugin:" + std::string(family) + "|";
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  return key.substr(prefix.size());
}

// Rejects the call with the failure of `r`; gives true (the call was handled).
template <class R>
bool fail(Invoke& call, const R& r) {
  call.reject(r.error());
  return true;
}
inline bool fail(Invoke& call, const tolve::Error& e) {
  call.reject(e.message);
  return true;
}

// A JSON array of strings.
inline tolve::Result<std::vector<std::string>> string_list(std::string_view command,
                                                           std::string_view key, const Json& v) {
  if (!v.is_array())
    return tolve::error(args::invalid_args_text(
        key, command, "invalid type: " + json_type_name(v) + ", expected a sequence of strings"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string())
      return tolve::error(args::invalid_args_text(
          key, command, "invalid type: " + json_type_name(e) + ", expected a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

// A JSON array of integers 0..255, at most `max` of them.
inline tolve::Result<std::vector<std::uint8_t>> byte_list(std::string_view command,
                                                          std::string_view key, const Json& v,
                                                          std::size_t max) {
  if (!v.is_array())
    return tolve::error(args::invalid_args_text(
        key, command, "invalid type: " + json_type_name(v) + ", expected a sequence of bytes"));
  if (v.size() > max)
    return tolve::error(args::invalid_args_text(
        key, command, "more than " + std::to_string(max) + " bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    bool ok = e.is_number_unsigned() || (e.is_number_integer() && e.get<std::int64_t>() >= 0);
    if (!ok || e.get<std::uint64_t>() > 255)
      return tolve::error(args::invalid_args_text(
          key, command, "invalid value: " + to_json_text(e) + ", expected a byte (0 to 255)"));
    out.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
  }
  return out;
}

inline Json point(std::int64_t x, std::int64_t y) { return Json{{"x", x}, {"y", y}}; }
inline Json size(std::int64_t w, std::int64_t h) { return Json{{"width", w}, {"height", h}}; }

}  // namespace tolve::framework::sets
