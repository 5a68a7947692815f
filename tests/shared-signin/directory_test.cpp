// Where the sign-in directory lies on POSIX systems, and how its folder is used (the lock and
// the stamp themselves are tested with the other systems' in tests/signin-backends).
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "shared_signin/directory.h"
#include "test_support/temp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tolve::shared_signin::acquire_device_lock;
using tolve::shared_signin::LockFailure;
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
    EXPECT_EQ(tolve::shared_signin::signin_dir(), fs::path("/some/where/else"));
  }
  {
    ScopedEnv o("TOLVE_SIGNIN_DIR", "");
    ScopedEnv x("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(tolve::shared_signin::signin_dir(), fs::path("/run/user/1000") / expected_name("/home/someone"));
  }
  {
    ScopedEnv o("TOLVE_SIGNIN_DIR", std::nullopt);
    ScopedEnv x("XDG_RUNTIME_DIR", "");
    TempDir tmp;
    ScopedEnv t("TMPDIR", tmp.path().string());
    EXPECT_EQ(tolve::shared_signin::signin_dir(), tmp.path() / expected_name("/home/someone"));
  }
}

TEST(SigninDir, NameIsTheLow32BitsOf64BitFnv1aOfHome) {
  EXPECT_EQ(tolve::shared_signin::signin_dir_name(nullptr), "tolve-signin-84222325");
  EXPECT_EQ(tolve::shared_signin::signin_dir_name(""), "tolve-signin-84222325");
  EXPECT_EQ(tolve::shared_signin::signin_dir_name("\xff\xfe"), "tolve-signin-84222325");  // not UTF-8
  for (const char* home : {"/home/a", "/home/b", "/root", "/home/\xD9\x85\xD9\x87\xD8\xB3\xD8\xA7"}) {
    EXPECT_EQ(tolve::shared_signin::signin_dir_name(home), expected_name(home)) << home;
  }
  EXPECT_NE(tolve::shared_signin::signin_dir_name("/home/a"), tolve::shared_signin::signin_dir_name("/home/b"));
}

// The fall-back location lies in the shared temporary directory, where another user can plant
// a link of the folder's name, or swap the folder for another one after it has been checked.
TEST(SigninFolder, ALinkInTheFoldersPlaceIsNeitherUsedNorRead) {
  TempDir tmp;
  fs::path real = tmp / "real";
  fs::create_directory(real);
  tolve::test::write_file(real / "signed-out-at", "42\n");
  fs::path planted = tmp / "signin";
  fs::create_directory_symlink(real, planted);

  auto lock = acquire_device_lock(planted, 0s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.failure().kind, LockFailure::Kind::io);
  EXPECT_NE(lock.failure().text.find("not a directory"), std::string::npos) << lock.failure().text;
  EXPECT_FALSE(fs::exists(real / "device.lock"));
  EXPECT_EQ(tolve::shared_signin::read_signed_out_at(planted), 0);
  EXPECT_EQ(tolve::shared_signin::read_signed_out_at(real), 42);
  // Links further up the path are followed: only the folder itself must be one.
  EXPECT_TRUE(acquire_device_lock(planted / "below", 0s).ok());
}

TEST(SigninFolder, TheLockStaysWithTheFolderItWasTakenIn) {
  TempDir tmp;
  fs::path dir = tmp / "signin";
  auto lock = acquire_device_lock(dir, 0s);
  ASSERT_TRUE(lock) << lock.failure().text;
  // Swapped after the check: the name now leads to another folder holding someone's lock.
  fs::rename(dir, tmp / "moved");
  fs::create_directory(dir);
  make_lock_file(dir);
  lock->release();
  EXPECT_FALSE(fs::exists(tmp / "moved" / "device.lock")) << "released where it was taken";
  EXPECT_EQ(tolve::test::read_file(dir / "device.lock"), "99999\n") << "the other folder's lock stays";
}
