// Fuzzes the offline page's escaping with any heading and any retry address:
//   - the retry literal is printable ASCII without "<", ">" or "&" (so no text can close the
//     script element), reads back as a JSON string (a subset of script string literals), and
//     its value is the address with each maximal ill-formed UTF-8 subpart replaced by U+FFFD;
//   - the page holds exactly the markup of the template: the heading and the address add no
//     "<" and only the template's one "</script".
// Input: one byte for the error status, then the heading, a NUL byte, the retry address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "page/page.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void append_utf8(std::string& out, char32_t c) {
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

// The UTF-8 sequence at `i` by the table of well-formed byte sequences (lead byte, then the
// allowed range of the second byte): its length and true when it is well-formed, else the
// length of its maximal subpart (the bytes that could still begin one, at least one) and false.
std::pair<std::size_t, bool> sequence_at(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto in = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  const unsigned char b0 = at(i);
  if (b0 <= 0x7F) return {1, true};
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (in(b0, 0xC2, 0xDF)) n = 2;
  else if (b0 == 0xE0) n = 3, lo = 0xA0;
  else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) n = 3;
  else if (b0 == 0xED) n = 3, hi = 0x9F;
  else if (b0 == 0xF0) n = 4, lo = 0x90;
  else if (in(b0, 0xF1, 0xF3)) n = 4;
  else if (b0 == 0xF4) n = 4, hi = 0x8F;
  else return {1, false};
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size() || !in(at(i + k), k == 1 ? lo : 0x80, k == 1 ? hi : 0xBF)) return {k, false};
  }
  return {n, true};
}

// The text as a reader that replaces each maximal ill-formed subpart with U+FFFD sees it.
std::string replaced(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto [n, well_formed] = sequence_at(s, i);
    if (well_formed) {
      out.append(s.substr(i, n));
    } else {
      append_utf8(out, 0xFFFD);
    }
    i += n;
  }
  return out;
}

std::size_t count_of(std::string_view text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

std::size_t script_ends(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t n = 0;
  for (std::size_t at = lower.find("</script"); at != std::string::npos; at = lower.find("</script", at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int status = static_cast<int>(static_cast<std::int8_t>(data[0]));
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view heading = nul == std::string_view::npos ? rest : rest.substr(0, nul);
  const std::string_view retry = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

  const std::string literal = tolve::page::script_string_literal(retry);
  check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"');
  for (char c : literal) check(c >= 0x20 && c <= 0x7E && c != '<' && c != '>' && c != '&');
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(literal);
  } catch (const nlohmann::json::exception&) {
    check(false);
  }
  check(value.is_string() && value.get<std::string>() == replaced(retry));

  const std::string page = tolve::page::render_offline_page(heading, status, retry);
  const std::string bare = tolve::page::render_offline_page("", status, "");
  check(script_ends(page) == 1);
  check(count_of(page, '<') == count_of(bare, '<'));
  check(count_of(page, '>') == count_of(bare, '>'));
  check(page.find("var U=" + literal + ";") != std::string::npos);
  return 0;
}
