// What only the Windows program and the shell's Windows paths do: tolve_pellory.exe without a
// mode (its modes are tested with the other systems' in tests/signin-backends), the boot
// language through the real `reg`, the installer hand-off through `cmd`.
//
// The program test stores the shared record under its real names, so these tests take the
// CTest resource lock "shared-record".
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "platform/win32_text.h"
#include "program_fixture.h"
#include "shell_core/boot_language.h"
#include "shell_core/update.h"
#include "shell_signin/signin.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace backend_test;
namespace ss = tolve::shared_signin;

namespace {

Ran pellory(std::vector<std::string> args) { return run_program(TOLVE_PELLORY_FROM_TESTS, std::move(args)); }

using WindowsShellSignin = SharedRecordTest;

TEST_F(WindowsShellSignin, WithoutAModeTheProgramSaysItHasNoWindowAndFails) {
  store_a_record();
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"--tolve-signout=1"},
                    std::vector<std::string>{"--TOLVE-SIGNIN-STATE", "https://app.tolve.test/app/x"}}) {
    Ran r = pellory(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("not part of this build"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    EXPECT_TRUE(record_present());
  }
}

// The start-up hand-off on Windows, as far as it goes without the platform: without a record it
// stops at once; with one it asks the platform (whose test name leads nowhere here), keeps the
// record and falls back to the panel's own sign-in.
TEST_F(WindowsShellSignin, TheStartUpHandOffWithoutAndWithAnUnreachablePlatform) {
  auto none = tolve::shell_signin::start_handoff("https://app.tolve.test/app/pellory");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no-record");
  store_a_record();
  auto offline = tolve::shell_signin::start_handoff("https://app.tolve.test/app/pellory");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "offline");
  EXPECT_TRUE(record_present());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

tolve::platform::ProcessSpec reg(std::vector<std::string> args) {
  tolve::platform::ProcessSpec spec{"reg", std::move(args)};
  spec.in = tolve::platform::Stdio::Null;
  spec.out = spec.err = tolve::platform::Stdio::Pipe;
  spec.no_window = true;
  return spec;
}

// The product's own key, in this throwaway wine prefix.
TEST(WindowsBootLanguage, ReadThroughRegFromTheProductsKey) {
  const tolve::shell_core::ShellIdentity identity{"Tolve-pellory", std::nullopt, "io.tolve.desktop.pellory"};
  const std::string key = "HKCU\\Software\\tolve\\Tolve-pellory";
  const struct {
    std::vector<std::string> value;  // the arguments of `reg add` after the value name
    std::string language;
  } cases[] = {
      {{"/d", "1065"}, "fa"},
      {{"/d", "2057"}, "en"},
      {{"/d", "+3073"}, "ar"},
      {{"/d", "1031"}, ""},
      {{"/t", "REG_DWORD", "/d", "1065"}, ""},  // `reg` shows a number value as 0x429
  };
  for (const auto& c : cases) {
    std::vector<std::string> add = {"add", key, "/v", "Installer Language"};
    add.insert(add.end(), c.value.begin(), c.value.end());
    add.push_back("/f");
    auto added = tolve::platform::run(reg(add));
    ASSERT_TRUE(added && added->exit_code == 0) << (added ? added->out + added->err : added.error());
    EXPECT_EQ(tolve::shell_core::read_boot_language(identity), c.language) << c.value.back();
  }
  auto removed = tolve::platform::run(reg({"delete", "HKCU\\Software\\tolve", "/f"}));
  ASSERT_TRUE(removed && removed->exit_code == 0);
  EXPECT_EQ(tolve::shell_core::read_boot_language(identity), "");  // no key
}

// What `cmd` hands the installer, started the way tolve_update_install starts it, from an update
// folder in a temporary directory whose name holds Persian letters, a blank and cmd's syntax.
TEST(WindowsInstallerHandOff, TheInstallerReceivesItsPathAndThreeArguments) {
  auto temp = scratch_dir("handoff") / utf8_path("\xd9\xbe\xd9\x88\xd8\xb4\xd9\x87 & (1)");
  fs::create_directories(temp);
  Env env;
  env.set(L"TMP", temp.wstring());
  env.set(L"TEMP", temp.wstring());

  tolve::shell_core::UpdateSlot slot;
  auto begun = tolve::shell_core::update_begin(slot, "C:\\Downloads\\Setup (2).exe", 0);
  ASSERT_TRUE(begun) << begun.error();
  const fs::path installer = utf8_path(begun->get<std::string>());
  EXPECT_EQ(installer, temp / "tolve-update" / "Setup2.exe");
  // The installer is the platform tests' child program, which writes what it received beside
  // itself; its bytes arrive as the page would send them, in base64.
  std::ifstream in(utf8_path(build_program(TOLVE_TEST_CHILD_FROM_TESTS)), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    for (std::size_t k = 0; k < 4 && k <= bytes.size() - i; ++k) base64 += kAlphabet[(n >> (18 - 6 * k)) & 63];
  }
  ASSERT_TRUE(tolve::shell_core::update_chunk(slot, base64));

  auto installed = tolve::shell_core::update_install(slot, {[] { return true; }, {}});
  ASSERT_TRUE(installed) << installed.error();
  auto received = installer.parent_path() / "received";
  for (int i = 0; i < 400 && !fs::exists(received); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(received));
  std::ifstream got(received, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  // Hex lines of the arguments: "/S", "/UPDATE", "/R".
  EXPECT_EQ(text, "2f53\n2f555044415445\n2f52\n");
  std::this_thread::sleep_for(1s);  // the deferred exit has asked (and been told it is done)
}

}  // namespace
