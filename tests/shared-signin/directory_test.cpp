// The sign-in directory's location, the device lock within one process, the sign-out stamp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "shared_signin/directory.h"
#include "test_support/temp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tolve::signin::acquire_device_lock;
using tolve::signin::LockFailure;
using tolve::test::ScopedEnv;
using tolve::test::TempDir;

namespace {

// The low 32 bits of the 64-bit FNV-1a hash, computed the long way.
std::string expected_name(std::string_view home) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : home) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "tolve-signin-%08x", static_cast<unsigned>(h & 0xffffffffu));
  return buf;
}

// Sets the lock file's last write `age` before now (negative: in the future).
void age_file(const fs::path& file, std::chrono::milliseconds age) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  auto then = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) - age;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(then).count();
  times[0].tv_nsec = times[1].tv_nsec = (then % 1s).count();
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

void make_lock_file(const fs::path& dir) {
  fs::create_directories(dir);
  tolve::test::write_file(dir / "device.lock", "99999\n");
}

}  // namespace

TEST(SigninDir, OverrideRuntimeDirAndTemporaryDirInThatOrder) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv o("TOLVE_SIGNIN_DIR", "/some/where/else");
    ScopedEnv x("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(tolve::signin::signin_dir(), fs::path("/some/where/else"));
  }
  {
    ScopedEnv o("TOLVE_SIGNIN_DIR", "");
    ScopedEnv x("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(tolve::signin::signin_dir(), fs::path("/run/user/1000") / expected_name("/home/someone"));
  }
  {
    ScopedEnv o("TOLVE_SIGNIN_DIR", std::nullopt);
    ScopedEnv x("XDG_RUNTIME_DIR", "");
    TempDir tmp;
    ScopedEnv t("TMPDIR", tmp.path().string());
    EXPECT_EQ(tolve::signin::signin_dir(), tmp.path() / expected_name("/home/someone"));
  }
}

TEST(SigninDir, NameIsTheLow32BitsOf64BitFnv1aOfHome) {
  EXPECT_EQ(tolve::signin::signin_dir_name(nullptr), "tolve-signin-84222325");
  EXPECT_EQ(tolve::signin::signin_dir_name(""), "tolve-signin-84222325");
  EXPECT_EQ(tolve::signin::signin_dir_name("\xff\xfe"), "tolve-signin-84222325");  // not UTF-8
  for (const char* home : {"/home/a", "/home/b", "/root", "/home/\xD9\x85\xD9\x87\xD8\xB3\xD8\xA7"}) {
    EXPECT_EQ(tolve::signin::signin_dir_name(home), expected_name(home)) << home;
  }
  EXPECT_NE(tolve::signin::signin_dir_name("/home/a"), tolve::signin::signin_dir_name("/home/b"));
}

TEST(NowMs, FollowsTheSystemClock) {
  auto sys = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(tolve::signin::now_ms()), static_cast<double>(sys), 1000.0);
}

TEST(DeviceLockInProcess, HolderFileHoldsThePidAndGoesAwayOnRelease) {
  TempDir tmp;
  fs::path dir = tmp / "a/b/signin";  // made with its parents
  auto lock = acquire_device_lock(dir, 0s);
  ASSERT_TRUE(lock) << lock.failure().text;
  EXPECT_EQ(tolve::test::read_file(dir / "device.lock"), std::to_string(getpid()) + "\n");
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = acquire_device_lock(dir, 0s);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.failure().kind, LockFailure::Kind::timeout);

  lock->release();
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  // A second release must not delete a lock that someone else took meanwhile.
  auto other = acquire_device_lock(dir, 0s);
  ASSERT_TRUE(other);
  lock->release();
  EXPECT_TRUE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLockInProcess, MovedGuardReleasesOnce) {
  TempDir tmp;
  {
    auto lock = acquire_device_lock(tmp.path(), 0s);
    ASSERT_TRUE(lock);
    tolve::signin::DeviceLock moved = std::move(*lock);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(lock->held());
  }
  EXPECT_FALSE(fs::exists(tmp / "device.lock"));
}

TEST(DeviceLockInProcess, AbandonedAfterMoreThan20SecondsOnly) {
  struct Case {
    std::chrono::milliseconds age;
    bool taken;
  };
  const Case cases[] = {{21s, true}, {20500ms, true}, {19500ms, false}, {0s, false}, {-60s, false}};
  for (const auto& c : cases) {
    TempDir tmp;
    make_lock_file(tmp.path());
    age_file(tmp / "device.lock", c.age);
    auto started = std::chrono::steady_clock::now();
    // Nobody removes the file meanwhile: only taking it over can succeed.
    auto lock = acquire_device_lock(tmp.path(), 200ms);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(lock.ok(), c.taken) << "age " << c.age.count() << " ms";
    if (c.taken) {
      EXPECT_EQ(tolve::test::read_file(tmp / "device.lock"), std::to_string(getpid()) + "\n");
    } else {
      EXPECT_EQ(lock.failure().kind, LockFailure::Kind::timeout);
      EXPECT_GE(took, 200ms);
      EXPECT_EQ(tolve::test::read_file(tmp / "device.lock"), "99999\n") << "the holder's file stays";
    }
  }
}

TEST(DeviceLockInProcess, TimeOutEndsNoSoonerThanAskedAndPollsMeanwhile) {
  TempDir tmp;
  make_lock_file(tmp.path());
  auto started = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 3s);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(lock);
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 4500ms);
}

TEST(DeviceLockInProcess, ProblemsOtherThanAHolderAreInputOutputFailures) {
  TempDir tmp;
  tolve::test::write_file(tmp / "file", "x");
  auto under_file = acquire_device_lock(tmp / "file" / "signin", 3s);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.failure().kind, LockFailure::Kind::io);
  EXPECT_FALSE(under_file.failure().text.empty());

  // A directory of another user (someone made it first in the shared temporary directory)
  // is not used.
  fs::path foreign = tmp / "foreign";
  fs::create_directory(foreign);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  auto refused = acquire_device_lock(foreign, 3s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().kind, LockFailure::Kind::io);
  EXPECT_FALSE(fs::exists(foreign / "device.lock"));
}

TEST(SignedOutAt, ReadsOneSignedDecimalAndZeroForAnythingElse) {
  struct Case {
    std::string content;
    std::int64_t value;
  };
  const Case cases[] = {
      {"1798710053925\n", 1798710053925},
      {" +42 ", 42},
      {"-5", -5},
      {"\xC2\xA0\xE3\x80\x80" "7\xE2\x80\xA8", 7},  // Unicode white space around it
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"1 2", 0},
      {"12a", 0},
      {"abc", 0},
      {"+-1", 0},
      {"0x10", 0},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"\xff" "1", 0},  // not UTF-8
  };
  for (const auto& c : cases) {
    TempDir tmp;
    tolve::test::write_file(tmp / "signed-out-at", c.content);
    EXPECT_EQ(tolve::signin::read_signed_out_at(tmp.path()), c.value) << "'" << c.content << "'";
  }
  TempDir empty;
  EXPECT_EQ(tolve::signin::read_signed_out_at(empty.path()), 0) << "missing file";
  EXPECT_EQ(tolve::signin::read_signed_out_at(empty / "missing-dir"), 0);
}
