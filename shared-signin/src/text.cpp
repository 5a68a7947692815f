#include "shared_signin/text.h"

#include <cstdint>

namespace tolve::signin {
namespace {

// Decodes one UTF-8 sequence at `i`; false when it is malformed (overlong, surrogate, too big).
bool decode(std::string_view s, size_t i, char32_t& cp, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    len = 1;
    return true;
  }
  if (c < 0xC2 || c > 0xF4) return false;
  len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) return false;
  cp = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t len;
    if (!decode(text, i, cp, len)) return false;
    i += len;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // From the front: decode forward while white space.
  size_t start = 0;
  while (start < text.size()) {
    char32_t cp;
    size_t len;
    if (!decode(text, start, cp, len) || !is_white_space(cp)) break;
    start += len;
  }
  // From the back: find the start of the last sequence (up to 3 continuation bytes back).
  size_t end = text.size();
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    char32_t cp;
    size_t len;
    if (!decode(text, lead, cp, len) || lead + len != end || !is_white_space(cp)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

}  // namespace tolve::signin
