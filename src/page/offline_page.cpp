#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "page/page.h"
#include "tolve/text.h"

namespace tolve::page {
namespace embedded {
std::string_view offline_page_template();  // the bytes of offline-page.html
}  // namespace embedded

namespace {

std::string_view offline_template() { return embedded::offline_page_template(); }

void append_u_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// ASCII that may stand as itself inside a double-quoted literal in a script element. Left
// out: the quotes and the backslash (they end or change the literal) and "<", ">" and "&"
// (with them the text could close the script element or read as markup).
bool stands_as_itself(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::u32string_view(U" !#$%()*+,-./:;=?@[]^_`{|}~").find(c) != std::u32string_view::npos;
}

}  // namespace

std::string offline_error_line(int web_error_status) {
  return "کدِ خطا · error " + std::to_string(web_error_status);
}

std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string script_string_literal(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = utf8::next(text, i);  // U+FFFD for each maximal ill-formed subpart
    if (stands_as_itself(c)) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      append_u_escape(out, static_cast<unsigned>(c));
    } else {
      const unsigned v = static_cast<unsigned>(c) - 0x10000;
      append_u_escape(out, 0xD800 + (v >> 10));
      append_u_escape(out, 0xDC00 + (v & 0x3FF));
    }
  }
  out += '"';
  return out;
}

std::string render_offline_page(std::string_view heading, int web_error_status,
                                std::string_view retry_address) {
  const std::string escaped_heading = escape_html_text(heading);
  const std::string escaped_error = escape_html_text(offline_error_line(web_error_status));
  const std::string literal = script_string_literal(retry_address);

  // One pass over the template: the inserted values are never scanned for placeholders.
  const std::string_view tpl = offline_template();
  std::string out;
  out.reserve(tpl.size() + 2 * escaped_heading.size() + escaped_error.size() + literal.size());
  std::size_t pos = 0;
  while (pos < tpl.size()) {
    const std::size_t open = tpl.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = tpl.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view name = tpl.substr(open + 2, close - open - 2);
    const std::string* value = nullptr;
    if (name == "heading") value = &escaped_heading;
    else if (name == "error_line") value = &escaped_error;
    else if (name == "retry_address") value = &literal;
    out.append(tpl.substr(pos, open - pos));
    if (value != nullptr) {
      out += *value;
    } else {
      out.append(tpl.substr(open, close + 2 - open));
    }
    pos = close + 2;
  }
  out.append(tpl.substr(pos));
  return out;
}

std::optional<std::string> offline_page_for_navigation(bool is_success, int web_error_status,
                                                       const OfflinePageTexts& texts) {
  if (is_success) return std::nullopt;
  if (web_error_status == kWebErrorStatusOperationCanceled) return std::nullopt;
  return render_offline_page(texts.heading, web_error_status, texts.retry_address);
}

}  // namespace tolve::page
