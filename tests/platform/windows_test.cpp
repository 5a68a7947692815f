// What only the Windows implementation does: the system's `reg` and `cmd`, and UTF-16.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/win32_text.h"
#include "support.h"

using namespace tolve::platform;
using namespace platform_test;
using namespace std::chrono_literals;

namespace {

std::string last_token(const std::string& text) {
  std::istringstream in(text);
  std::string token, last;
  while (in >> token) last = token;
  return last;
}

ProcessSpec reg(std::vector<std::string> args) {
  ProcessSpec spec{"reg", std::move(args)};
  spec.in = Stdio::Null;
  spec.out = Stdio::Pipe;
  spec.err = Stdio::Pipe;
  spec.no_window = true;
  return spec;
}

TEST(WindowsProcess, InstallerLanguageReadBackThroughReg) {
  const std::string key = "HKCU\\Software\\TolvePlatformTest\\Reg Test";
  auto added = run(reg({"add", key, "/v", "Installer Language", "/d", "1065", "/f"}));
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(added->exit_code, 0) << added->out << added->err;

  auto query = run(reg({"query", key, "/v", "Installer Language"}));
  ASSERT_TRUE(query) << query.error();
  EXPECT_EQ(last_token(query->out), "1065") << query->out;

  auto removed = run(reg({"delete", "HKCU\\Software\\TolvePlatformTest", "/f"}));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->exit_code, 0);

  // A missing key: reg fails and says so (Windows on standard error, wine on standard
  // output), with no number at the end.
  query = run(reg({"query", key, "/v", "Installer Language"}));
  ASSERT_TRUE(query) << query.error();
  EXPECT_NE(query->exit_code, 0);
  std::string last = last_token(query->out);
  EXPECT_TRUE(last.empty() || last.find_first_not_of("0123456789") != std::string::npos) << last;
  EXPECT_FALSE((query->out + query->err).empty());
}

// cmd /C start "" PATH /S /UPDATE /R, with cmd's special characters in the folder names: the
// installer must start from the exact path and receive exactly its three arguments.
TEST(WindowsProcess, CmdStartsAnInstallerWhosePathHoldsCmdSyntax) {
  for (const std::string folder : {"plain", "with space", "a&echo injected", "x^y (1);a,b=c@d",
                                   "pipe|not allowed"}) {
    auto dir = scratch_dir("cmd");
    std::error_code ec;
    std::filesystem::create_directories(dir / utf8_path(folder), ec);
    if (ec) continue;  // a name that the file system refuses (|) needs no protection
    auto installer = dir / utf8_path(folder) / "setup.exe";
    std::filesystem::copy_file(utf8_path(child_program()), installer);

    ProcessSpec spec{"cmd", {"/C", "start", "", path_utf8(installer), "/S", "/UPDATE", "/R"}};
    spec.out = Stdio::Null;
    spec.err = Stdio::Null;
    spec.no_window = true;
    auto before = std::chrono::steady_clock::now();
    auto started = start_detached(spec);
    ASSERT_TRUE(started) << started.error();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);  // cmd is not waited for

    auto received = installer.parent_path() / "received";
    for (int i = 0; i < 200 && !std::filesystem::exists(received); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(received)) << folder;
    std::ifstream in(received, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(from_hex_lines(text), (std::vector<std::string>{"/S", "/UPDATE", "/R"})) << folder;
    for (int i = 0; i < 50 && !std::filesystem::remove_all(dir, ec); ++i) std::this_thread::sleep_for(50ms);
  }
}

TEST(WindowsProcess, CmdRefusesWhatItWouldExpand) {
  ProcessSpec spec{"cmd", {"/C", "start", "", "C:\\%TEMP%\\setup.exe", "/S"}};
  auto started = start_detached(spec);
  EXPECT_FALSE(started);
}

TEST(WindowsText, Utf8AndUtf16) {
  const std::string persian = "\xd9\xbe\xd9\x84\xd9\x88\xd8\xb1\xdb\x8c";  // پلوری
  EXPECT_EQ(win32::to_utf16(persian), L"\u067e\u0644\u0648\u0631\u06cc");
  EXPECT_EQ(win32::to_utf8(L"\u067e\u0644\u0648\u0631\u06cc"), persian);
  EXPECT_EQ(win32::to_utf8(win32::to_utf16("emoji \xf0\x9f\x99\x82")), "emoji \xf0\x9f\x99\x82");
  EXPECT_EQ(win32::to_utf16(""), L"");
  EXPECT_EQ(win32::to_utf16("a\xff" "b"), L"a\ufffdb");
  EXPECT_FALSE(win32::to_utf16_exact("a\xff" "b"));
  EXPECT_TRUE(win32::to_utf16_exact(persian));
  EXPECT_EQ(win32::to_utf8(std::wstring(1, wchar_t(0xD800))), "\xef\xbf\xbd");

  // An argument that is not UTF-8 cannot arrive unchanged: refused.
  EXPECT_FALSE(run(child({"args", "a\xff"})));
}

TEST(WindowsText, ErrorTextsAreTheSystems) {
  std::string text = win32::error_text(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text, win32::error_text(ERROR_ACCESS_DENIED));
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(win32::last_error_text(), win32::error_text(ERROR_ACCESS_DENIED));
}

}  // namespace
