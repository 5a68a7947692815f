#include "shared_signin/text.h"

#include "tolve/text.h"

namespace tolve::shared_signin {

bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

std::string_view trim_unicode_whitespace(std::string_view text) {
  // From the front: decode forward while white space.
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    const auto c = utf8::decode(text, next);
    if (!c || !utf8::is_white_space(*c)) break;
    start = next;
  }
  // From the back: find the start of the last sequence (up to 3 continuation bytes back).
  size_t end = text.size();
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    size_t next = lead;
    const auto c = utf8::decode(text, next);
    if (!c || next != end || !utf8::is_white_space(*c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

}  // namespace tolve::shared_signin
