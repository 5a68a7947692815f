// The sign-in directory's device lock and sign-out stamp, and the clock they use, on the
// system's own file services (POSIX or Windows): the same rules on every system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "shared_signin/directory.h"
#include "system.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tolve::shared_signin;
using namespace backend_test;

namespace {

// Binary mode keeps the bytes as stored, so the comparisons with "\n" hold on Windows too. A file
// that cannot be opened gives an empty text, not an error.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the text is on file before the
// caller ages, locks or reads it. Older content is replaced.
void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(SigninClock, NowMsIsTheSystemClockInUnixMilliseconds) {
  auto host = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
  std::int64_t ours = now_ms();
  // The two clock readings are taken one after the other, so a difference below one second is
  // allowed.
  EXPECT_LT(std::abs(ours - host), 1000);
  EXPECT_GT(ours, 1'700'000'000'000);  // after November 2023
}

TEST(DeviceLock, CreatedWithItsParentsHoldsThePidAndGoesAwayOnRelease) {
  // scratch_dir makes only the outer folder; "made" and "with parents" are both left for the lock
  // to create.
  auto dir = scratch_dir("lock") / "made" / "with parents";
  auto lock = acquire_device_lock(dir, 0s);
  ASSERT_TRUE(lock) << lock.failure().text;
  EXPECT_EQ(read_text(dir / "device.lock"), pid_text() + "\n");
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "made for this user alone";
#endif

  // The lock also excludes its own process: while the first guard holds it, a second attempt times
  // out, here without any wait.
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
  {
    // The block ends the life of the moved-to guard before the file is checked, while the emptied
    // one still exists.
    DeviceLock moved = std::move(*other);  // the moved-to guard releases, once
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(other->held());
  }
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, AbandonedAfterMoreThan20SecondsOfNoWriteOnly) {
  // The ages lie on both sides of 20 s. At 19500 ms the 200 ms wait brings the file to about 19.7
  // s, still short of the limit, so the attempt must time out. A write time 60 s in the future
  // counts as held, not as abandoned.
  const struct {
    std::chrono::milliseconds age;
    bool taken_over;
  } cases[] = {{21s, true}, {20500ms, true}, {19500ms, false}, {0s, false}, {-60s, false}};
  for (const auto& c : cases) {
    auto dir = scratch_dir("abandoned");
    write_text(dir / "device.lock", "99999\n");
    // The age is set after the text is written, since writing renews the file's last write time.
    age_file(dir / "device.lock", c.age);
    auto start = std::chrono::steady_clock::now();
    // Nobody removes the file meanwhile: only taking it over can succeed.
    auto lock = acquire_device_lock(dir, 200ms);
    EXPECT_EQ(lock.ok(), c.taken_over) << "age " << c.age.count() << " ms";
    if (lock) {
      EXPECT_EQ(read_text(dir / "device.lock"), pid_text() + "\n");
    } else {
      EXPECT_EQ(lock.failure().kind, LockFailure::Kind::timeout);
      EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
      EXPECT_EQ(read_text(dir / "device.lock"), "99999\n");  // the other holder's file stays
    }
  }
}

TEST(DeviceLock, AWaiterTakesTheLockOnceTheHolderDeletesIt) {
  auto dir = scratch_dir("poll");
  write_text(dir / "device.lock", "99999\n");
  // The file goes away only after the waiter has found it held: the wait ends by polling.
  std::thread holder([&] {
    std::this_thread::sleep_for(300ms);
    fs::remove(dir / "device.lock");
  });
  auto lock = acquire_device_lock(dir, 10s);
  // The join comes before the assertion: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable would end the whole process.
  holder.join();
  ASSERT_TRUE(lock) << lock.failure().text;
  EXPECT_EQ(read_text(dir / "device.lock"), pid_text() + "\n");
}

TEST(DeviceLock, TheTimeOutEndsNoSoonerThanAsked) {
  auto dir = scratch_dir("timeout");
  write_text(dir / "device.lock", "99999\n");
  auto start = std::chrono::steady_clock::now();
  // The file was written just now, so 3 s of waiting cannot make it old enough to be taken over.
  auto lock = acquire_device_lock(dir, 3s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.failure().kind, LockFailure::Kind::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
}

TEST(DeviceLock, AProblemOtherThanAHolderIsAnInputOutputFailure) {
  auto dir = scratch_dir("io");
  write_text(dir / "file", "x");
  // A plain file stands where a parent directory is needed, so the directory cannot be created.
  // That must be reported as io, not as a timeout.
  auto under_file = acquire_device_lock(dir / "file" / "signin", 3s);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.failure().kind, LockFailure::Kind::io);
  EXPECT_FALSE(under_file.failure().text.empty());
#ifndef _WIN32
  // A directory of another user (someone made it first in the shared temporary directory) is
  // not used.
  auto foreign = dir / "foreign";
  fs::create_directory(foreign);
  // Giving a directory to another user takes privileges such as root's; without them the test
  // fails here, before the lock is tried.
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  auto refused = acquire_device_lock(foreign, 3s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().kind, LockFailure::Kind::io);
  EXPECT_FALSE(fs::exists(foreign / "device.lock"));
#endif
}

TEST(DeviceLock, HeldByAnotherProcessUntilItReleases) {
  auto dir = scratch_dir("two-processes");
  tolve::platform::ProcessSpec spec{build_program(BACKEND_HELPER), {"hold-lock", path_utf8(dir), "3000"}};
  spec.out = spec.err = tolve::platform::Stdio::Null;
  ASSERT_TRUE(tolve::platform::start_detached(spec));
  // Waits up to 10 s (1000 times 10 ms) for the helper to start and create the file.
  for (int i = 0; i < 1000 && !fs::exists(dir / "device.lock"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(dir / "device.lock"));
  std::this_thread::sleep_for(50ms);  // the holder has written its process id
  EXPECT_NE(read_text(dir / "device.lock"), pid_text() + "\n");

  auto start = std::chrono::steady_clock::now();
  // The helper holds the lock for 3000 ms, so a 300 ms attempt ends while it is still held; the 10
  // s attempt further down outlasts the rest of the hold.
  auto busy = acquire_device_lock(dir, 300ms);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.failure().kind, LockFailure::Kind::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  auto mine = acquire_device_lock(dir, 10s);  // once the other releases it
  ASSERT_TRUE(mine);
  EXPECT_EQ(read_text(dir / "device.lock"), pid_text() + "\n");
}

TEST(SignoutStamp, ReadsOneSignedDecimalAndZeroForAnythingElse) {
  // Both ends of the 64-bit range are still read as they are; one step beyond either gives 0, not
  // the nearest limit.
  const struct {
    std::optional<std::string> text;
    std::int64_t value;
  } cases[] = {
      {"1767139200000\n", 1767139200000},
      {" +42 ", 42},
      {"-5", -5},
      {"\xC2\xA0\xE3\x80\x80" "7\xE2\x80\xA8", 7},  // Unicode white space around it
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"1 2", 0},
      {"12a", 0},
      {"abc", 0},
      {"0x10", 0},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"\xff" "1", 0},  // not UTF-8
      {std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto dir = scratch_dir("stamp");
    // With no text the file is not written, and scratch_dir has emptied the folder, so no stamp of
    // an earlier case is left.
    if (c.text) write_text(dir / "signed-out-at", *c.text);
    EXPECT_EQ(read_signed_out_at(dir), c.value) << c.text.value_or("(missing)");
  }
  EXPECT_EQ(read_signed_out_at(scratch_dir("stamp") / "missing-dir"), 0);
}

}  // namespace
