/*
 * Builds the scripts given to windows: assignments of quoted values, then the page script
 * unchanged. string_literal walks the text by code points, writes short escapes for a few of them
 * and looks the others up in a table of ranges. Both builders quote their values with it, so a
 * quotation mark or line break in a value cannot end the literal early.
 */
#include "shell_core/script.h"

#include <algorithm>
#include <iterator>

#include "tolve/text.h"

namespace tolve::shell_core {
namespace {

// Both ends are inclusive. The ranges must be in ascending order without overlaps, since
// needs_escape searches by `first` and tests a single range.
struct Range {
  char32_t first, last;
};

// Controls, characters that are not printable, and grapheme extenders.
constexpr Range kEscaped[] = {
#include "escape_table.inc"
};

bool needs_escape(char32_t c) {
  // Finds the first range that starts after `c`; only the one before it can hold `c`, and at the
  // beginning there is none.
  const auto* it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kEscaped) && c <= std::prev(it)->last;
}

void append_hex_escape(std::string& out, char32_t c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u{";
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
  out += '}';
}

}  // namespace

std::string string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    // Moves `pos` past the character, so the NUL case below looks at the byte that follows.
    const char32_t c = utf8::next(text, pos);
    switch (c) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case 0:
        // "\0" followed by a digit would read as an octal escape (or fail in strict code).
        if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          out += "\\u{0}";
        } else {
          out += "\\0";
        }
        break;
      default:
        if (needs_escape(c)) {
          append_hex_escape(out, c);
        } else {
          utf8::append(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string main_window_script(std::string_view start_address, std::string_view boot_language,
                               std::string_view page_script) {
  std::string out = "window.__VX_PANEL_URL=";
  out += string_literal(start_address);
  out += ";\nwindow.__VX_BOOT_LANG=";
  out += string_literal(boot_language);
  out += ";\n";
  out += page_script;
  return out;
}

std::string extra_window_script(std::string_view panel_href, std::string_view page_script) {
  std::string out = "window.__VX_PANEL_URL=";
  out += string_literal(panel_href);
  out += ";\n";
  out += page_script;
  return out;
}

}  // namespace tolve::shell_core
