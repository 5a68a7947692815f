/*
 * Turns one named argument of an IPC call into a typed C++ value, or into an error text that names
 * the key, the command and the reason. `required`, `optional` and `required_string_view` share
 * `lookup`, which rejects a bytes payload or a non-object body before it searches for the key. The
 * two templates then pass the found value to the `convert` specialization for the type. `convert`
 * knows neither key nor command, so its bare reason is wrapped by `invalid_args_text` on the way
 * out.
 */
#include "framework/args.h"

#include <cmath>
#include <limits>

namespace tolve::framework::args {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return s;
}

// Only the reason part: once wrapped, command and key appear twice, as in "invalid args `id` for
// command `open`: command open missing required key id".
std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s.append(command).append(" missing required key ").append(key);
  return s;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s.append(command).append(" expected a value for key ").append(key).append(
      " but the IPC call used a bytes payload");
  return s;
}

namespace {

// Null, arrays and objects give the type name alone, so a large nested value is not copied into
// the error text.
std::string describe(const Json& v) {
  // The type, and for scalars the value, as in "floating point `12.5`" or "string \"x\"".
  std::string name = json_type_name(v);
  if (v.is_number() || v.is_boolean()) return name + " `" + to_json_text(v) + "`";
  if (v.is_string()) return name + " " + to_json_text(v);
  return name;
}

tolve::Error type_error(const Json& v, std::string_view expected) {
  return tolve::error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

}  // namespace

template <>
tolve::Result<std::string> convert<std::string>(const Json& v) {
  if (!v.is_string()) return type_error(v, "a string");
  return v.get<std::string>();
}

template <>
tolve::Result<bool> convert<bool>(const Json& v) {
  if (!v.is_boolean()) return type_error(v, "a boolean");
  return v.get<bool>();
}

template <>
tolve::Result<double> convert<double>(const Json& v) {
  // Integers pass too; those beyond 2^53 may lose precision.
  if (!v.is_number()) return type_error(v, "f64");
  return v.get<double>();
}

template <>
tolve::Result<float> convert<float>(const Json& v) {
  if (!v.is_number()) return type_error(v, "f32");
  // Going through double makes the range check possible before narrowing: 1e39 becomes infinity,
  // -1e39 negative infinity.
  double d = v.get<double>();
  // A double outside float's range has no defined conversion; saturate to infinity instead.
  if (d > static_cast<double>(std::numeric_limits<float>::max()))
    return std::numeric_limits<float>::infinity();
  if (d < -static_cast<double>(std::numeric_limits<float>::max()))
    return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

template <>
tolve::Result<std::uint64_t> convert<std::uint64_t>(const Json& v) {
  // The reader keeps integers written without fraction or exponent as integers; anything
  // written with either (12.5, 1e3) or beyond 2^64-1 is a floating-point value.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Reached for integers stored as signed. A negative one is reported as a bad value, not a bad
  // type: -1 gives "invalid value: integer `-1`, expected u64".
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return tolve::error("invalid value: integer `" + std::to_string(i) + "`, expected u64");
  }
  return type_error(v, "u64");
}

template <>
tolve::Result<std::int64_t> convert<std::int64_t>(const Json& v) {
  // Must come before the signed test, because `is_number_integer` is also true for unsigned values
  // and reading 9223372036854775808 as signed would wrap to a negative number.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
    return tolve::error("invalid value: integer `" + std::to_string(u) + "`, expected i64");
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return type_error(v, "i64");
}

template <>
tolve::Result<Json> convert<Json>(const Json& v) {
  return v;
}

namespace {

// Looks `key` up: the value (nullptr when absent), or the argument error of the lookup.
tolve::Result<const Json*> lookup(std::string_view command, const Payload& payload,
                                  std::string_view key) {
  if (payload.is_bytes())
    return tolve::error(invalid_args_text(key, command, bytes_payload_reason(command, key)));
  const Json& obj = payload.json();
  if (!obj.is_object())
    return tolve::error(
        invalid_args_text(key, command, "invalid type: " + describe(obj) + ", expected a map"));
  // A missing key is a success holding nullptr, which lets each caller decide whether absence is
  // an error. A non-null pointer refers into the payload and is valid only while that lives
  // unchanged.
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

template <class T>
tolve::Result<T> required(std::string_view command, const Payload& payload, std::string_view key) {
  auto found = lookup(command, payload, key);
  // The lookup error is already wrapped, so it is passed on as it is.
  if (!found.ok()) return tolve::error(found.error());
  if (!found.value())
    return tolve::error(invalid_args_text(key, command, missing_key_reason(command, key)));
  // A JSON null counts as present here: it fails for the scalar types, but `required<Json>`
  // returns it.
  auto v = convert<T>(*found.value());
  if (!v.ok()) return tolve::error(invalid_args_text(key, command, v.error()));
  return v;
}

template <class T>
tolve::Result<std::optional<T>> optional(std::string_view command, const Payload& payload,
                                         std::string_view key) {
  auto found = lookup(command, payload, key);
  if (!found.ok()) return tolve::error(found.error());
  // Absent and null both become an empty optional, even for `Json`. A value of the wrong type is
  // still an error, as is a bytes payload.
  if (!found.value() || found.value()->is_null()) return std::optional<T>();
  auto v = convert<T>(*found.value());
  if (!v.ok()) return tolve::error(invalid_args_text(key, command, v.error()));
  return std::optional<T>(std::move(v.value()));
}

// Avoids the string copy that `required<std::string>` makes. The view points into the payload's
// own string, so the payload must outlive it and stay unmodified.
tolve::Result<std::string_view> required_string_view(std::string_view command,
                                                     const Payload& payload, std::string_view key) {
  auto found = lookup(command, payload, key);
  if (!found.ok()) return tolve::error(found.error());
  const Json* v = found.value();
  if (!v) return tolve::error(invalid_args_text(key, command, missing_key_reason(command, key)));
  if (!v->is_string())
    return tolve::error(invalid_args_text(key, command, type_error(*v, "a string").message));
  return std::string_view(v->get_ref<const std::string&>());
}

// The template bodies are visible only in this source file, so other files can link only against
// the types instantiated below. Supporting another type takes a `convert` specialization and a
// line here.
#define FW_ARGS_INSTANTIATE(T)                                                              \
  template tolve::Result<T> required<T>(std::string_view, const Payload&, std::string_view); \
  template tolve::Result<std::optional<T>> optional<T>(std::string_view, const Payload&,     \
                                                       std::string_view);
FW_ARGS_INSTANTIATE(std::string)
FW_ARGS_INSTANTIATE(bool)
FW_ARGS_INSTANTIATE(double)
FW_ARGS_INSTANTIATE(float)
FW_ARGS_INSTANTIATE(std::uint64_t)
FW_ARGS_INSTANTIATE(std::int64_t)
FW_ARGS_INSTANTIATE(Json)
#undef FW_ARGS_INSTANTIATE

}  // namespace tolve::framework::args
