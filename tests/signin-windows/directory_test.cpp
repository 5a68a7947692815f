// The sign-in directory, device lock, sign-out stamp and clock on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "platform/win32_text.h"
#include "shared_signin/directory.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tolve::signin;
using namespace signin_test;

namespace {

// Sets the file's last write `age` before now (negative: in the future).
void age_file(const fs::path& file, std::chrono::milliseconds age) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
  t.QuadPart -= static_cast<ULONGLONG>(age.count() * 10'000);
  FILETIME then{t.LowPart, t.HighPart};
  HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
  CloseHandle(h);
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(WindowsSigninClock, NowMsIsTheSystemClockInUnixMilliseconds) {
  auto host = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
  std::int64_t ours = now_ms();
  EXPECT_LT(std::abs(ours - host), 2000);
  EXPECT_GT(ours, 1'700'000'000'000);  // after November 2023
}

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
}

TEST(WindowsDeviceLock, CreateNewHoldAndRelease) {
  auto dir = scratch_dir("lock") / "made" / "with parents";
  auto lock = acquire_device_lock(dir, 0s);
  ASSERT_TRUE(lock) << lock.failure().text;
  EXPECT_EQ(read_text(dir / "device.lock"), pid_text() + "\n");

  auto second = acquire_device_lock(dir, 0s);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.failure().kind, LockFailure::Kind::timeout);

  lock->release();
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  lock->release();  // nothing more happens
  auto again = acquire_device_lock(dir, 0s);
  EXPECT_TRUE(again);
}

TEST(WindowsDeviceLock, AbandonedAfterTwentySecondsOfNoWrite) {
  const struct {
    std::chrono::milliseconds age;
    bool taken_over;
  } cases[] = {{21s, true}, {19s, false}, {-60s, false}};
  for (const auto& c : cases) {
    auto dir = scratch_dir("abandoned");
    write_text(dir / "device.lock", "99999\n");
    age_file(dir / "device.lock", c.age);
    auto start = std::chrono::steady_clock::now();
    auto lock = acquire_device_lock(dir, 200ms);
    EXPECT_EQ(lock.ok(), c.taken_over) << c.age.count();
    if (lock) {
      EXPECT_EQ(read_text(dir / "device.lock"), pid_text() + "\n");
    } else {
      EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
      EXPECT_EQ(read_text(dir / "device.lock"), "99999\n");  // the other holder's file stays
    }
  }
}

TEST(WindowsDeviceLock, HeldByAnotherProcess) {
  auto dir = scratch_dir("two-processes");
  platform::ProcessSpec spec{child_program(), {"hold-lock", path_utf8(dir), "3000"}};
  spec.out = spec.err = platform::Stdio::Null;
  ASSERT_TRUE(platform::start_detached(spec));
  for (int i = 0; i < 1000 && !fs::exists(dir / "device.lock"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(dir / "device.lock"));
  EXPECT_NE(read_text(dir / "device.lock"), pid_text() + "\n");

  auto start = std::chrono::steady_clock::now();
  auto busy = acquire_device_lock(dir, 300ms);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.failure().kind, LockFailure::Kind::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  auto mine = acquire_device_lock(dir, 10s);  // once the other releases it
  ASSERT_TRUE(mine);
  EXPECT_EQ(read_text(dir / "device.lock"), pid_text() + "\n");
}

TEST(WindowsSignoutStamp, ReadsOneSignedDecimal) {
  const struct {
    std::optional<std::string> text;
    std::int64_t value;
  } cases[] = {
      {"1767139200000\n", 1767139200000}, {" +42 ", 42}, {"-5", -5}, {"", 0}, {"+", 0},
      {"1 2", 0}, {"abc", 0}, {"9223372036854775808", 0}, {"-9223372036854775808", INT64_MIN},
      {std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto dir = scratch_dir("stamp");
    if (c.text) write_text(dir / "signed-out-at", *c.text);
    EXPECT_EQ(read_signed_out_at(dir), c.value) << c.text.value_or("(missing)");
  }
}

}  // namespace
