// The device lock between real processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "shared_signin/directory.h"
#include "test_support/process.h"
#include "test_support/temp.h"

using namespace std::chrono_literals;
using tolve::test::Child;
using tolve::test::TempDir;

namespace {
// LOCK_HOLDER is a macro that the build must define as the path of the lock_holder program. Each
// test passes it as the first argument of a child process, followed by the mode and its three
// values, since the helper exits with 64 on any other count.
std::string holder() { return LOCK_HOLDER; }
}

TEST(DeviceLockAcrossProcesses, ASecondProcessWaitsTheWholeTimeOutWhileTheFirstHolds) {
  TempDir tmp;
  // The hold of 5000 ms must outlast the second process's timeout of 3000 ms, or the second would
  // get the lock instead of timing out. The timeout of 0 is enough here because nobody else is in
  // the new directory.
  auto first = Child::spawn({holder(), "hold", tmp.path().string(), "5000", "0"});
  ASSERT_TRUE(first.ok()) << first.error();
  // The helper prints "held" only once it has the lock, so reading that line first makes sure that
  // the second process meets a held lock.
  auto line = first->read_line(5s);
  ASSERT_TRUE(line && line->rfind("held", 0) == 0) << line.value_or("(nothing)");

  auto second = tolve::test::run_process({holder(), "hold", tmp.path().string(), "0", "3000"}, 10s);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->exit_code, 1);
  ASSERT_EQ(second->out.rfind("timeout ", 0), 0u) << second->out;
  // The prefix "timeout " has 8 characters, so the number of milliseconds starts at index 8. For
  // "timeout 3004" this gives 3004.
  long waited = std::stol(second->out.substr(8));
  EXPECT_GE(waited, 3000);
  // It gave up while the first still held the lock, and left the holder's file alone.
  EXPECT_TRUE(std::filesystem::exists(tmp / "device.lock"));
  EXPECT_EQ(tolve::test::read_file(tmp / "device.lock"), std::to_string(first->pid()) + "\n");
}

TEST(DeviceLockAcrossProcesses, AWaiterGetsTheLockWhenTheHolderReleasesIt) {
  TempDir tmp;
  auto first = Child::spawn({holder(), "hold", tmp.path().string(), "700", "0"});
  ASSERT_TRUE(first.ok()) << first.error();
  // This reads the "held" line away, so that the next read_line on the same child returns
  // "releasing AT".
  ASSERT_TRUE(first->read_line(5s).has_value());
  auto second = tolve::test::run_process({holder(), "hold", tmp.path().string(), "0", "10000"}, 20s);
  ASSERT_TRUE(second.ok());
  long long waited = 0, taken_at = 0, releasing_at = 0;
  ASSERT_EQ(std::sscanf(second->out.c_str(), "held %lld %lld", &waited, &taken_at), 2) << second->out;
  auto released = first->read_line(5s);
  ASSERT_TRUE(released && std::sscanf(released->c_str(), "releasing %lld", &releasing_at) == 1)
      << released.value_or("(nothing)");
  EXPECT_GT(waited, 0) << "it found the lock held and waited";
  // The two times come from different processes but from one monotonic clock, so they can be
  // compared. The holder takes its time just before it calls release(), hence a correct handover
  // can't give a smaller taken_at.
  EXPECT_GE(taken_at, releasing_at) << "taken only after the holder let it go";
  EXPECT_EQ(first->wait(5s).exit_code, 0);
}

TEST(DeviceLockAcrossProcesses, AHolderThatDiedIsTakenOverOnlyAfter20Seconds) {
  // A holder killed before it could release leaves its file; a fresh file blocks the others.
  TempDir tmp;
  auto first = Child::spawn({holder(), "hold", tmp.path().string(), "60000", "0"});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->read_line(5s).has_value());
  // SIGKILL can't be caught, so the child never reaches release() and its lock file stays behind.
  first->signal(SIGKILL);
  first->wait(5s);
  auto file = tmp / "device.lock";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(tolve::shared_signin::acquire_device_lock(tmp.path(), 100ms).ok());
  // The same file, last written 21 s ago: taken over at once, without waiting.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - 21s);
  // With a timeout of 0 the call can't wait for the file to age, so success shows that the 21 s
  // old file was already past the limit.
  auto taken = tolve::shared_signin::acquire_device_lock(tmp.path(), 0s);
  ASSERT_TRUE(taken.ok()) << taken.failure().text;
  EXPECT_EQ(tolve::test::read_file(file), std::to_string(getpid()) + "\n");
}

TEST(DeviceLockAcrossProcesses, KeepsConcurrentProcessesFromInterleaving) {
  TempDir tmp;
  auto counter = tmp / "counter";
  tolve::test::write_file(counter, "0");
  constexpr int kProcesses = 6;
  constexpr int kRounds = 25;
  std::vector<Child> children;
  for (int i = 0; i < kProcesses; ++i) {
    // The signin directory doesn't exist yet, so the children also race to create it when they
    // take the lock.
    auto c = Child::spawn({holder(), "count", (tmp / "signin").string(), counter.string(),
                           std::to_string(kRounds)});
    ASSERT_TRUE(c.ok()) << c.error();
    children.push_back(std::move(*c));
  }
  for (auto& c : children) EXPECT_EQ(c.wait(60s).exit_code, 0);
  // 6 processes of 25 rounds give 150. If two holders read the same number, both write the same
  // successor and the total falls short.
  EXPECT_EQ(tolve::test::read_file(counter), std::to_string(kProcesses * kRounds));
  EXPECT_FALSE(std::filesystem::exists(tmp / "signin" / "device.lock"));
}
