#include "framework/json.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tolve::framework {

namespace {

// String literals at least this long that hold only printable ASCII and no escape are taken
// straight from the text: the reader's lexer goes through a string character by character,
// which made it the slowest part of a call with a large string argument.
constexpr std::size_t kLongLiteral = 256;

// A long plain literal: its place among all string literals of the text (keys included, in
// text order) and its content.
struct LongLiteral {
  std::size_t index;
  std::string_view content;
};

struct Scan {
  std::size_t deepest = 0;           // stops growing once past the limit
  std::vector<LongLiteral> literals;  // the long plain ones, in text order
};

// Eight bytes at a time: whether any of them is a quote, a backslash, a control character,
// DEL or a byte above 0x7F (anything that a plain literal's run cannot hold).
bool any_special(std::uint64_t w) {
  constexpr std::uint64_t kOnes = ~std::uint64_t{0} / 255;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;  // a byte below 0x20
  return ((w & kHigh) | control | zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\')) |
          zero_byte(w ^ (kOnes * 0x7F))) != 0;
}

// Goes once through `text`: the deepest nesting of arrays and objects (stopping early once it
// passes `limit`; brackets inside strings do not count) and the long plain string literals.
// Malformed text is left for the reader to describe.
Scan scan(std::string_view text, std::size_t limit) {
  Scan out;
  std::size_t depth = 0, literal = 0;
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = p[i];
    if (c == '"') {
      const std::size_t start = ++i;
      bool plain = true;
      for (;;) {
        while (i + 8 <= n) {
          std::uint64_t w;
          std::memcpy(&w, p + i, 8);
          if (any_special(w)) break;
          i += 8;
        }
        if (i >= n) break;
        const auto b = static_cast<unsigned char>(p[i]);
        if (b == '"') break;
        if (b == '\\') {
          plain = false;
          i += 2;
          continue;
        }
        if (b < 0x20 || b >= 0x7F) plain = false;
        ++i;
      }
      if (i >= n) break;  // unterminated: the reader says so
      if (plain && i - start >= kLongLiteral)
        out.literals.push_back({literal, text.substr(start, i - start)});
      ++literal;
      ++i;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > out.deepest) {
        out.deepest = depth;
        if (out.deepest > limit) return out;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    ++i;
  }
  return out;
}

// Builds the value from the reader's events, as the reader's own builder does (a repeated key
// keeps its last value); string events whose literal was cut out of the text get their
// content from `literals`.
class Builder {
 public:
  Builder(Json& root, const std::vector<LongLiteral>& literals) : root_(root), literals_(literals) {}

  bool null() { return put(nullptr), true; }
  bool boolean(bool v) { return put(v), true; }
  bool number_integer(Json::number_integer_t v) { return put(v), true; }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v), true; }
  bool number_float(Json::number_float_t v, const std::string&) { return put(v), true; }
  bool string(std::string& v) { return put(take(v)), true; }
  bool binary(Json::binary_t& v) { return put(std::move(v)), true; }
  bool start_object(std::size_t) { return stack_.push_back(put(Json::value_t::object)), true; }
  bool key(std::string& k) {
    element_ = &(*stack_.back())[take(k)];
    return true;
  }
  bool end_object() { return stack_.pop_back(), true; }
  bool start_array(std::size_t) { return stack_.push_back(put(Json::value_t::array)), true; }
  bool end_array() { return stack_.pop_back(), true; }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  // The string of the next string event (the lexer's buffer is taken, not copied).
  std::string take(std::string& v) {
    const std::size_t index = strings_++;
    if (next_ < literals_.size() && literals_[next_].index == index)
      return std::string(literals_[next_++].content);
    return std::move(v);
  }
  template <class V>
  Json* put(V&& v) {
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.emplace_back(std::forward<V>(v));
      return &top.back();
    }
    *element_ = Json(std::forward<V>(v));
    return element_;
  }

  Json& root_;
  const std::vector<LongLiteral>& literals_;
  std::vector<Json*> stack_;
  Json* element_ = nullptr;
  std::size_t strings_ = 0;  // string events so far (keys and values)
  std::size_t next_ = 0;     // the next entry of literals_
};

Json read(std::string_view text, const std::vector<LongLiteral>& literals) {
  Json root;
  Builder builder(root, literals);
  Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
  return root;
}

}  // namespace

tolve::Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  Scan s = scan(text, max_depth);
  if (s.deepest > max_depth)
    return tolve::error("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  try {
    if (s.literals.empty()) return read(text, s.literals);
    // The text with each long plain literal cut down to "": it reads as the whole text does
    // (the same tokens in the same places), and the builder puts the contents back.
    std::size_t removed = 0;
    for (const auto& l : s.literals) removed += l.content.size();
    std::string cut;
    cut.reserve(text.size() - removed);
    std::size_t from = 0;
    for (const auto& l : s.literals) {
      const std::size_t at = std::size_t(l.content.data() - text.data());
      cut.append(text.substr(from, at - from));
      from = at + l.content.size();
    }
    cut.append(text.substr(from));
    try {
      return read(cut, s.literals);
    } catch (const Json::exception&) {
      // Malformed: the reader describes the text itself (its places and excerpts).
      return Json::parse(text.begin(), text.end());
    }
  } catch (const Json::exception& e) {
    return tolve::error(e.what());
  }
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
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

}  // namespace tolve::framework
