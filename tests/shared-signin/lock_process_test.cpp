// The device lock between real processes.
#include <gtest/gtest.h>

#include <chrono>

#include "shared_signin/directory.h"
#include "test_support/process.h"
#include "test_support/temp.h"

using namespace std::chrono_literals;
using tolve::test::Child;
using tolve::test::TempDir;

namespace {
std::string holder() { return LOCK_HOLDER; }
}

TEST(DeviceLockAcrossProcesses, ASecondProcessWaitsTheWholeTimeOutWhileTheFirstHolds) {
  TempDir tmp;
  auto first = Child::spawn({holder(), "hold", tmp.path().string(), "5000", "0"});
  ASSERT_TRUE(first.ok()) << first.error();
  auto line = first->read_line(5s);
  ASSERT_TRUE(line && line->rfind("held", 0) == 0) << line.value_or("(nothing)");

  auto second = tolve::test::run_process({holder(), "hold", tmp.path().string(), "0", "3000"}, 10s);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->exit_code, 1);
  ASSERT_EQ(second->out.rfind("timeout ", 0), 0u) << second->out;
  long waited = std::stol(second->out.substr(8));
  EXPECT_GE(waited, 3000);
  EXPECT_LT(waited, 4500);
  EXPECT_TRUE(std::filesystem::exists(tmp / "device.lock")) << "the holder's file is untouched";
}

TEST(DeviceLockAcrossProcesses, AWaiterGetsTheLockWhenTheHolderReleasesIt) {
  TempDir tmp;
  auto first = Child::spawn({holder(), "hold", tmp.path().string(), "700", "0"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->read_line(5s).has_value());
  auto second = tolve::test::run_process({holder(), "hold", tmp.path().string(), "0", "3000"}, 10s);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->out.rfind("held ", 0), 0u) << second->out;
  long waited = std::stol(second->out.substr(5));
  EXPECT_GE(waited, 400);
  EXPECT_LT(waited, 2000);
  EXPECT_EQ(first->wait(5s).exit_code, 0);
}

TEST(DeviceLockAcrossProcesses, AHolderThatDiedIsTakenOverOnlyAfter20Seconds) {
  // A holder killed before it could release leaves its file; a fresh file blocks the others.
  TempDir tmp;
  auto first = Child::spawn({holder(), "hold", tmp.path().string(), "60000", "0"});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->read_line(5s).has_value());
  first->signal(SIGKILL);
  first->wait(5s);
  ASSERT_TRUE(std::filesystem::exists(tmp / "device.lock"));
  EXPECT_FALSE(tolve::signin::acquire_device_lock(tmp.path(), 100ms).ok());
}

TEST(DeviceLockAcrossProcesses, KeepsConcurrentProcessesFromInterleaving) {
  TempDir tmp;
  auto counter = tmp / "counter";
  tolve::test::write_file(counter, "0");
  constexpr int kProcesses = 6;
  constexpr int kRounds = 25;
  std::vector<Child> children;
  for (int i = 0; i < kProcesses; ++i) {
    auto c = Child::spawn({holder(), "count", (tmp / "signin").string(), counter.string(),
                           std::to_string(kRounds)});
    ASSERT_TRUE(c.ok()) << c.error();
    children.push_back(std::move(*c));
  }
  for (auto& c : children) EXPECT_EQ(c.wait(60s).exit_code, 0);
  EXPECT_EQ(tolve::test::read_file(counter), std::to_string(kProcesses * kRounds));
  EXPECT_FALSE(std::filesystem::exists(tmp / "signin" / "device.lock"));
}
