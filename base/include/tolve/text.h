// Text basics for every library: UTF-8 decoding and encoding, Unicode white space, ASCII
// case. Header-only, on the standard library alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tolve::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar value that starts at text[pos] (pos < text.size()) and advances `pos` past
// it. Bytes that are not well-formed UTF-8 (overlong forms, surrogates, values past U+10FFFF,
// stray or missing continuation bytes) give nothing, and `pos` moves past their maximal
// subpart: the longest run that could begin a well-formed sequence, at least one byte. So each
// maximal subpart stands for one replacement character, as in the UTF-8 decoder of the WHATWG
// Encoding Standard that web engines and the URL parser use: "\xE2\x82" followed by "x" is
// one replacement and "x", "\xC0\xAF" is two replacements.
constexpr std::optional<char32_t> decode(std::string_view text, std::size_t& pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t c = 0;
  // Some leads narrow the range of the second byte: that rules out overlong forms, surrogates
  // and values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++pos;
    return std::nullopt;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 1; k < length; ++k, ++i) {
    if (i >= text.size()) {
      pos = i;
      return std::nullopt;
    }
    const unsigned char b = byte(i);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
      pos = i;
      return std::nullopt;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos = i;
  return c;
}

// `decode`, with U+FFFD for each maximal ill-formed subpart.
constexpr char32_t next(std::string_view text, std::size_t& pos) noexcept {
  return decode(text, pos).value_or(kReplacement);
}

// Whether the bytes are well-formed UTF-8.
inline bool is_valid(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII eight bytes at a time.
    while (text.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos == text.size()) break;
    if (!decode(text, pos)) return false;
  }
  return true;
}

// Appends the UTF-8 form of scalar value `c`.
inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `text` with each maximal ill-formed subpart replaced by U+FFFD.
inline std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) append(out, next(text, pos));
  return out;
}

// The White_Space property of Unicode: tab, line feed, vertical tab, form feed, carriage
// return, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace tolve::utf8

namespace tolve::ascii {

// A-Z to a-z; every other byte unchanged, whatever the locale.
constexpr char lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Equal when A-Z and a-z are taken as the same.
constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace tolve::ascii
