// Where the sign-in directory lies on Windows (the lock, the stamp and the clock are tested
// with the other systems' in tests/signin-backends).
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "shared_signin/directory.h"
#include "system.h"

namespace fs = std::filesystem;
using namespace tolve::shared_signin;
using namespace backend_test;

namespace {

TEST(WindowsSigninDir, OverrideRuntimeDirAndTemporaryDir) {
  Env env;
  env.set(L"HOME", std::nullopt);
  env.set(L"XDG_RUNTIME_DIR", std::nullopt);
  env.set(L"TOLVE_SIGNIN_DIR", L"C:\\\u067e\u0648\u0634\u0647\\signin");
  EXPECT_EQ(signin_dir(), fs::path(L"C:\\\u067e\u0648\u0634\u0647\\signin"));
  env.set(L"TOLVE_SIGNIN_DIR", L"");
  env.set(L"XDG_RUNTIME_DIR", L"C:\\run");
  EXPECT_EQ(signin_dir(), fs::path(L"C:\\run\\tolve-signin-84222325"));
  env.set(L"XDG_RUNTIME_DIR", L"");
  EXPECT_EQ(signin_dir(), fs::temp_directory_path() / "tolve-signin-84222325");
  env.set(L"HOME", L"C:\\Users\\a");
  EXPECT_EQ(signin_dir().filename().string(), signin_dir_name("C:\\Users\\a"));
  EXPECT_NE(signin_dir_name("C:\\Users\\a"), signin_dir_name("C:\\Users\\b"));
  env.set(L"HOME", L"C:\\Users\\\u067e");
  EXPECT_EQ(signin_dir().filename().string(), signin_dir_name("C:\\Users\\\xd9\xbe")) << "hashed as UTF-8";
}

// A HOME that is not valid Unicode (an unpaired surrogate) is hashed as no bytes, as on every
// system, so that the applications of one user meet in the same folder.
TEST(WindowsSigninDir, AHomeThatIsNotUnicodeIsHashedAsNoBytes) {
  Env env;
  env.set(L"TOLVE_SIGNIN_DIR", std::nullopt);
  env.set(L"XDG_RUNTIME_DIR", L"C:\\run");
  for (const wchar_t* home : {L"C:\\Users\\\xD800", L"\xDC00x", L"a\xD83D"}) {
    env.set(L"HOME", std::wstring(home));
    EXPECT_EQ(signin_dir(), fs::path(L"C:\\run\\tolve-signin-84222325"));
  }
}

}  // namespace
