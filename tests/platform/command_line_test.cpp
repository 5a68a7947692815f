// Windows command lines built from argument vectors (pure text; tested on every system).
#include <gtest/gtest.h>

#include "platform/command_line.h"

using tolve::platform::quote_windows_argument;
using tolve::platform::windows_command_line;

namespace {

TEST(CommandLine, QuotesOnlyWhatTheParserWouldChange) {
  const struct {
    std::string arg, quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\tx", "\"tab\tx\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "a\\b"},                       // backslashes alone are literal
      {"a\\\\b", "a\\\\b"},
      {"a\\\"b", "\"a\\\\\\\"b\""},           // n backslashes before a mark: 2n+1
      {"dir with space\\", "\"dir with space\\\\\""},  // before the closing mark: doubled
      {"x\\\\ y", "\"x\\\\ y\""},             // not before a mark: kept as they are
      {"&|<>^%!", "&|<>^%!"},                 // nothing special to the parser
      {"نام پوشه", "\"نام پوشه\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
}

TEST(CommandLine, ProgramIsReadWithoutEscapes) {
  auto line = windows_command_line("C:\\Program Files\\x\\tool.exe", {"a b", ""});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "\"C:\\Program Files\\x\\tool.exe\" \"a b\" \"\"");
  line = windows_command_line("reg", {"query", "HKCU\\Software\\tolve\\Tolve-pellory", "/v", "Installer Language"});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "reg query HKCU\\Software\\tolve\\Tolve-pellory /v \"Installer Language\"");
  EXPECT_FALSE(windows_command_line("bad\"name", {}));
  EXPECT_FALSE(windows_command_line("tool", {std::string("nul\0inside", 10)}));
}

TEST(CommandLine, CmdSeesItsSpecialCharactersOnlyInsideQuotes) {
  const std::vector<std::string> start = {"/C", "start", ""};
  const std::string tail = " /S /UPDATE /R";
  const struct {
    std::string path, line;
  } cases[] = {
      {"C:\\Temp\\tolve-update\\setup.exe", "cmd /C start \"\" C:\\Temp\\tolve-update\\setup.exe"},
      {"C:\\Users\\A B\\setup.exe", "cmd /C start \"\" \"C:\\Users\\A B\\setup.exe\""},
      {"C:\\Users\\A&B\\setup.exe", "cmd /C start \"\" \"C:\\Users\\A&B\\setup.exe\""},
      {"C:\\a|b\\x^y\\(1)\\setup.exe", "cmd /C start \"\" \"C:\\a|b\\x^y\\(1)\\setup.exe\""},
      {"C:\\a;b,c=d@e\\setup.exe", "cmd /C start \"\" \"C:\\a;b,c=d@e\\setup.exe\""},
      {"C:\\Users\\کاربر\\setup.exe", "cmd /C start \"\" C:\\Users\\کاربر\\setup.exe"},
  };
  for (const auto& c : cases) {
    auto args = start;
    args.insert(args.end(), {c.path, "/S", "/UPDATE", "/R"});
    for (const char* program : {"cmd", "CMD.EXE", "C:\\Windows\\System32\\cmd.exe"}) {
      auto line = windows_command_line(program, args);
      ASSERT_TRUE(line) << line.error();
      EXPECT_EQ(*line, std::string(program) + c.line.substr(3) + tail);
    }
  }
  // Variable expansion happens even inside quotation marks: refused, not passed on.
  for (const std::string bad : {"C:\\100%\\setup.exe", "C:\\%TEMP%\\x.exe", "C:\\a!b!\\x.exe",
                                "a\"b", "line\r\nbreak"}) {
    auto args = start;
    args.push_back(bad);
    EXPECT_FALSE(windows_command_line("cmd", args)) << bad;
    // So does a batch file, which Windows runs through cmd; any other program takes them.
    EXPECT_FALSE(windows_command_line("C:\\x\\update.BAT", args)) << bad;
    EXPECT_FALSE(windows_command_line("run.cmd", args)) << bad;
    EXPECT_TRUE(windows_command_line("tool", args)) << bad;
  }
}

TEST(CommandLine, QuotedCommandAfterSlashCKeepsItsMarks) {
  // cmd drops the first and last mark of a command that begins with one; the extra pair is
  // what it drops.
  auto line = windows_command_line("cmd", {"/C", "C:\\A B\\x.exe", "a b"});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "cmd /C \"\"C:\\A B\\x.exe\" \"a b\"\"");
  line = windows_command_line("cmd", {"/c", "echo", "a b"});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "cmd /c echo \"a b\"");
  // A batch file gets its special characters quoted, and no extra pair.
  line = windows_command_line("update.bat", {"/C", "a&b", "c"});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "update.bat /C \"a&b\" c");
}

}  // namespace
