/*
 * Checks the text that is put in front of a page script: how arbitrary text becomes a
 * double-quoted script literal, and how such literals are assembled into window assignments. The
 * literal is tested twice, once against a table of expected spellings and once by letting node
 * evaluate it and comparing the bytes that come back. The window tests then rely on the same
 * escaping and pin the order of the assignments.
 */
#include "shell_core/script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support.h"

namespace {

using namespace tolve::shell_core;
using namespace std::string_literals;

TEST(StringLiteral, EscapesByTheRules) {
  struct Case {
    std::string text, literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13",
       R"("https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\t\r\n", R"("\t\r\n")"},
      {"a\0b"s, R"("a\0b")"},
      {"\0"s "1", R"("\u{0}1")"},  // "\01" would be an octal escape
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\u0085\u00a0\u00ad", R"("\u{85}\u{a0}\u{ad}")"},           // C1 control, no-break space, soft hyphen
      {"\u2028\u2029\u200b\ufeff", R"("\u{2028}\u{2029}\u{200b}\u{feff}")"},
      {"e\u0301", R"("e\u{301}")"},                               // combining acute accent
      {"\u064b", R"("\u{64b}")"},                                 // Arabic fathatan (a mark)
      {"\U000e0001\U0010ffff", R"("\u{e0001}\u{10ffff}")"},      // tag, unassigned
      {"پلوری é ü 😀", R"("پلوری é ü 😀")"},
      {"\xff", "\"\ufffd\""},                                      // invalid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(string_literal(c.text), c.literal) << c.literal;
}

// The literal must read back, in a real script engine, as exactly the text.
TEST(StringLiteral, ReadsBackAsTheTextInAScriptEngine) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node not found";
  std::string text;
  // The step of 7 varies the low bits while keeping the text short. Below 0x3000 a code point
  // needs at most three UTF-8 bytes, so there is no four-byte branch; U+0644, for example, becomes
  // D9 84.
  for (char32_t c = 1; c < 0x3000; c += 7) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    // Every code point in a spread over the first planes, plus the tricky ones.
    if (c < 0x80) {
      one += static_cast<char>(c);
    } else if (c < 0x800) {
      one += static_cast<char>(0xC0 | (c >> 6));
      one += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      one += static_cast<char>(0xE0 | (c >> 12));
      one += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      one += static_cast<char>(0x80 | (c & 0x3F));
    }
    text += one;
  }
  // The NUL is a literal of its own so that the 7 is not read as part of an octal escape; the s
  // suffix keeps the text from ending at that NUL.
  text += "\0"s "7\\\"'\u2028\u2029\U0001F600\U000E0020</script>"s;

  shell_core_test::TempDir dir;
  const auto script = dir.path() / "check.js";
  const auto out = dir.path() / "out.bin";
  shell_core_test::write_file(
      script, "'use strict';\nconst v = " + string_literal(text) +
                  ";\nrequire('fs').writeFileSync(process.argv[2], Buffer.from(v, 'utf8'));\n");
  const std::string command = "node '" + script.string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(shell_core_test::read_file(out), text);
}

TEST(MainWindowScript, NamesStartAddressAndBootLanguageBeforeThePageScript) {
  EXPECT_EQ(main_window_script(R"(https://app.tolve.ir/?q="x"\)", "fa", "PAGE();"),
            "window.__VX_PANEL_URL=\"https://app.tolve.ir/?q=\\\"x\\\"\\\\\";\n"
            "window.__VX_BOOT_LANG=\"fa\";\n"
            "PAGE();");
  // An empty language still gets its assignment, and an empty page script adds nothing after it.
  EXPECT_EQ(main_window_script("https://a/", "", ""),
            "window.__VX_PANEL_URL=\"https://a/\";\nwindow.__VX_BOOT_LANG=\"\";\n");
}

TEST(ExtraWindowScript, NamesOnlyThePanelAddress) {
  EXPECT_EQ(extra_window_script("https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13", "P"),
            "window.__VX_PANEL_URL=\"https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13\";\nP");
}

}  // namespace
