#include "tolve/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What the decoder reads: one value per step, U+FFFD for an ill-formed subpart.
struct Read {
  std::u32string values;
  bool valid = true;
};

Read read(std::string_view text) {
  Read r;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t before = pos;
    const auto c = tolve::utf8::decode(text, pos);
    EXPECT_GT(pos, before) << "no progress";
    r.values += c.value_or(tolve::utf8::kReplacement);
    r.valid = r.valid && c.has_value();
  }
  return r;
}

TEST(Utf8, EachMaximalIllFormedSubpartIsOneReplacement) {
  constexpr char32_t R = tolve::utf8::kReplacement;
  struct Case {
    std::string bytes;
    std::u32string values;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", U"", true},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600", true},
      {"\xEF\xBF\xBD", {R}, true},  // a real U+FFFD is well-formed
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", U"\u007F\u0080\u07FF\u0800", true},
      {"\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\uD7FF\uE000\U00010000\U0010FFFF", true},
      {"\x80", {R}, false},
      {"\xC0\xAF", {R, R}, false},              // overlong "/"
      {"\xE0\x80\xAF", {R, R, R}, false},       // overlong, caught at the second byte
      {"\xED\xA0\x80", {R, R, R}, false},       // a surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}, false}, // past U+10FFFF
      {"\xF5\x80", {R, R}, false},
      {"\xFF", {R}, false},
      {"\xE2\x82", {R}, false},                  // cut short at the end
      {"\xE2\x82x", {R, U'x'}, false},           // cut short before ASCII
      {"\xF0\x9F\x98" "x", {R, U'x'}, false},
      {"\xE2\xE2\x82\xAC", {R, U'\u20AC'}, false},
      // Unicode's example of maximal subparts.
      {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", {U'a', R, R, R, U'b', R, U'c', R, R, U'd'}, false},
  };
  for (const Case& c : cases) {
    const Read r = read(c.bytes);
    EXPECT_EQ(r.values, c.values) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.valid, c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(tolve::utf8::is_valid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    std::string expected;
    for (char32_t v : c.values) tolve::utf8::append(expected, v);
    EXPECT_EQ(tolve::utf8::sanitize(c.bytes), expected) << testing::PrintToString(c.bytes);
  }
}

// The validity check skips ASCII eight bytes at a time: a fault on either side of that step.
TEST(Utf8, ValidityAroundLongAsciiRuns) {
  const std::string ascii = "abcdefghijklmnopq";
  EXPECT_TRUE(tolve::utf8::is_valid(ascii));
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    std::string bad = ascii;
    bad.insert(at, "\xC3");
    EXPECT_FALSE(tolve::utf8::is_valid(bad)) << at;
    std::string good = ascii;
    good.insert(at, "\xC3\xA9");
    EXPECT_TRUE(tolve::utf8::is_valid(good)) << at;
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c : std::u32string_view(U"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2005\u200A\u2028\u2029\u202F\u205F\u3000")) {
    EXPECT_TRUE(tolve::utf8::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Near misses: controls beside the range, the Mongolian vowel separator, zero-width characters,
  // the byte-order mark.
  for (char32_t c : {U'\u0008', U'\u000E', U'\u001C', U'\u180E', U'\u200B', U'\u2060', U'\uFEFF', U'\u3001'}) {
    EXPECT_FALSE(tolve::utf8::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Ascii, OnlyLettersAToZChangeCase) {
  EXPECT_EQ(tolve::ascii::lower("AZaz09@[`{ \xC3\x89\xC4\xB0"s), "azaz09@[`{ \xC3\x89\xC4\xB0"s);
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c : std::vector<Case>{{"CMD.exe", "cmd.EXE", true},
                                         {"", "", true},
                                         {"cmd", "cmd ", false},
                                         {"[", "{", false},  // 0x20 apart, but not letters
                                         {"@", "`", false},
                                         {"\xC3\x89", "\xC3\xA9", false}}) {
    EXPECT_EQ(tolve::ascii::iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
