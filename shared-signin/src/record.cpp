/*
 * Turns a stored JSON text into a checked sign-in record and writes a record back as JSON. Parsing
 * has two stages: RecordReader collects typed fields while the JSON library reports events, and
 * SharedRecord::parse then applies the rules for version, id and token. New records from create
 * pass the same id and token checks, so both ways in share one set of limits. Failure at either
 * stage gives nullopt with no reason attached.
 */
#include "shared_signin/record.h"

#include <nlohmann/json.hpp>

#include "json_text.h"
#include "shared_signin/directory.h"

namespace tolve::shared_signin {
namespace {

constexpr size_t kMaxUserId = 64;
constexpr size_t kMinToken = 16;
constexpr size_t kMaxToken = 4096;

bool is_user_id_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_token_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '/' || c == '=' || c == '_' || c == '~';
}

bool valid_user_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxUserId) return false;
  for (char c : id) {
    if (!is_user_id_byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Both length limits are inclusive: 16 and 4096 bytes pass, 15 and 4097 do not. The length has to
// be tested here because is_token_text accepts an empty text.
bool valid_token(std::string_view token) {
  return token.size() >= kMinToken && token.size() <= kMaxToken && is_token_text(token);
}

// The fields as the stored text gives them, before the record's rules apply.
struct Fields {
  std::optional<std::uint64_t> v;
  std::optional<std::string> user_id;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> updated_at;
};

using json = nlohmann::json;

// Reads the stored text event by event, so that a known key given twice can be refused (a
// DOM parser would keep only one of them) and values of unknown keys can be skipped whatever
// they are.
class RecordReader : public nlohmann::json_sax<json> {
 public:
  Fields fields;
  int elements = 0;  // of the top-level array

  // updated_at is not required here; parse puts 0 in its place.
  bool complete() const {
    return shape_ != Shape::none && fields.v && fields.user_id && fields.refresh_token;
  }

  bool null() override { return scalar(Value::null); }
  bool boolean(bool) override { return scalar(Value::other); }
  // The library reports negative integers here and the others through number_unsigned. The value
  // must be kept before scalar() runs, since only its kind is passed on.
  bool number_integer(number_integer_t n) override {
    signed_ = n;
    return scalar(Value::negative);
  }
  bool number_unsigned(number_unsigned_t n) override {
    unsigned_ = n;
    return scalar(Value::unsigned_int);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::other); }
  bool string(string_t& s) override {
    string_ = std::move(s);
    return scalar(Value::string);
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_++ == 0) {
      shape_ = Shape::object;
      return true;
    }
    return nested();
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_++ == 0) {
      shape_ = Shape::array;
      return true;
    }
    return nested();
  }
  bool end_array() override {
    // The fourth element, updated_at, may be left out. An inner array cannot reach this count
    // check, because depth_ is still above 0 when it closes.
    if (--depth_ == 0) return elements == 3 || elements == 4;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;  // inside a skipped value
    if (k == "v") {
      target_ = Field::v;
    } else if (k == "user_id") {
      target_ = Field::user_id;
    } else if (k == "refresh_token") {
      target_ = Field::refresh_token;
    } else if (k == "updated_at") {
      target_ = Field::updated_at;
    } else {
      target_ = Field::skip;
      return true;
    }
    return !seen(target_);  // a known key twice makes the text unreadable
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Shape { none, object, array };
  // The order is the order of the array form, since scalar() casts an element's index to this
  // type: ["1st","2nd"] would go to v, then user_id. Reordering the names would change which
  // stored arrays can be read.
  enum class Field { v, user_id, refresh_token, updated_at, skip };
  enum class Value { null, negative, unsigned_int, string, other };

  // A field counts as seen once its value is stored; a value that cannot be stored ends the parse,
  // so no key is left half read.
  bool seen(Field f) const {
    switch (f) {
      case Field::v: return fields.v.has_value();
      case Field::user_id: return fields.user_id.has_value();
      case Field::refresh_token: return fields.refresh_token.has_value();
      case Field::updated_at: return fields.updated_at.has_value();
      case Field::skip: return false;
    }
    return false;
  }

  // A nested value is fine only as the skipped value of an unknown key.
  bool nested() { return shape_ == Shape::object && (depth_ > 2 || target_ == Field::skip); }

  // Sends a plain value to the field chosen by key() or, in an array, by position. A null is
  // refused for every known field, updated_at included.
  bool scalar(Value kind) {
    if (depth_ == 0) return false;  // the whole text is a bare value
    if (depth_ > 1) return true;    // inside a skipped value
    if (shape_ == Shape::array) {
      // Without this stop a fifth element would get index 4, which is Field::skip, and be accepted
      // as a skipped value.
      if (elements >= 4) return false;
      target_ = static_cast<Field>(elements++);
    }
    switch (target_) {
      case Field::skip:
        return true;
      case Field::v:
        if (kind != Value::unsigned_int || unsigned_ > 255) return false;
        fields.v = unsigned_;
        return true;
      case Field::user_id:
        if (kind != Value::string) return false;
        fields.user_id = std::move(string_);
        return true;
      case Field::refresh_token:
        if (kind != Value::string) return false;
        fields.refresh_token = std::move(string_);
        return true;
      case Field::updated_at:
        if (kind == Value::negative) {
          fields.updated_at = signed_;
        } else if (kind == Value::unsigned_int && unsigned_ <= static_cast<std::uint64_t>(INT64_MAX)) {
          fields.updated_at = static_cast<std::int64_t>(unsigned_);
        } else {
          return false;
        }
        return true;
    }
    return false;
  }

  Shape shape_ = Shape::none;
  int depth_ = 0;
  Field target_ = Field::skip;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  std::string string_;
};

}  // namespace

bool is_token_text(std::string_view text) {
  for (char c : text) {
    if (!is_token_byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<SharedRecord> SharedRecord::create(std::string_view user_id,
                                                 std::string_view refresh_token) {
  if (!valid_user_id(user_id) || !valid_token(refresh_token)) return std::nullopt;
  return SharedRecord(std::string(user_id), std::string(refresh_token), now_ms());
}

std::optional<SharedRecord> SharedRecord::parse(std::string_view text) {
  // The JSON reader would skip a byte-order mark; a stored text that starts with one is not
  // a JSON text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  RecordReader reader;
  bool ok = false;
  try {
    // Strict: nothing but white space may follow the value.
    ok = json::sax_parse(text, &reader, json::input_format_t::json, true);
  } catch (const json::exception&) {
    ok = false;
  }
  if (!ok || !reader.complete()) return std::nullopt;

  const Fields& f = reader.fields;
  // The reader lets v run from 0 to 255, but only version 1 counts as a record. Dereferencing is
  // sound because complete() has confirmed these three fields.
  if (*f.v != 1 || !valid_user_id(*f.user_id) || !valid_token(*f.refresh_token)) return std::nullopt;
  return SharedRecord(*f.user_id, *f.refresh_token, f.updated_at.value_or(0));
}

// Always writes the object form, with updated_at included, even for a record that was read from an
// array.
std::string SharedRecord::to_json() const {
  std::string out = "{\"v\":" + std::to_string(version_) + ",\"user_id\":";
  detail::append_json_string(out, user_id_);
  out += ",\"refresh_token\":";
  detail::append_json_string(out, refresh_token_);
  out += ",\"updated_at\":" + std::to_string(updated_at_) + "}";
  return out;
}

}  // namespace tolve::shared_signin
