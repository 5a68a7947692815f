// The argument rules of IPC commands.
//
// A call's payload is a JSON object whose member names are the argument keys, or raw bytes.
// Failures give the text "invalid args `KEY` for command `CMD`: REASON", where REASON is:
//   - "command CMD missing required key KEY" for a required key that is absent;
//   - "invalid type: TYPE, expected WHAT" for a value of the wrong JSON type (a required key
//     holding null included);
//   - "invalid value: integer `N`, expected u64" for a negative integer where u64 is asked;
//   - "command CMD expected a value for key KEY but the IPC call used a bytes payload" for
//     any key looked up in a bytes payload.
// An optional key that is absent or null gives std::nullopt.
//
// Supported types: std::string, bool, double (any JSON number), float (any JSON number,
// converted to 32-bit float; magnitudes beyond its range become infinity),
// std::uint64_t (JSON integers 0..2^64-1 only: no fraction, no exponent), std::int64_t,
// Json (any value).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/json.h"
#include "tolve/result.h"

namespace tolve::framework {

// An IPC call's arguments: a JSON value (an object for keyed arguments) or raw bytes.
class Payload {
 public:
  Payload() : v_(Json::object()) {}
  explicit Payload(Json j) : v_(std::move(j)) {}
  explicit Payload(std::vector<std::uint8_t> bytes) : v_(std::move(bytes)) {}

  bool is_bytes() const { return v_.index() == 1; }
  const Json& json() const { return std::get<0>(v_); }
  const std::vector<std::uint8_t>& bytes() const { return std::get<1>(v_); }

 private:
  std::variant<Json, std::vector<std::uint8_t>> v_;
};

namespace args {

// "invalid args `KEY` for command `CMD`: REASON"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
// "command CMD missing required key KEY"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command CMD expected a value for key KEY but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);

template <class T>
tolve::Result<T> required(std::string_view command, const Payload& payload, std::string_view key);
template <class T>
tolve::Result<std::optional<T>> optional(std::string_view command, const Payload& payload,
                                         std::string_view key);

// As required<std::string>, the same rules and texts, without copying the string: a view into
// the payload, valid while the payload lives.
tolve::Result<std::string_view> required_string_view(std::string_view command,
                                                     const Payload& payload, std::string_view key);

// Converts one JSON value (never null) to T, or gives the reason ("invalid type: ...").
template <class T>
tolve::Result<T> convert(const Json& value);

}  // namespace args
}  // namespace tolve::framework
