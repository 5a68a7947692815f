// What the fault and load tests share: the fake platform, a private sign-in folder, and the
// sign-in code in real processes (the shell's test driver and the shell itself in its
// command-line modes). Runs inside tests/harness/isolate and tests/harness/with-keyring.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/fake_platform.h"
#include "test_support/process.h"
#include "test_support/temp.h"

namespace reliability {

using namespace std::chrono_literals;

inline const std::string kDriver = SHELL_SIGNIN_DRIVER;
inline const std::string kShell = TOLVE_SHELL;

// A stored record whose refresh token is `token`.
inline std::string record_json(const std::string& token) {
  return R"({"v":1,"user_id":"user-7","refresh_token":")" + token + R"(","updated_at":1})";
}

inline std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class SigninProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform.start()) << platform.start_error();
    ASSERT_TRUE(platform.config(R"({"user_id":"user-7"})").ok());
    ASSERT_EQ(run(kDriver, {"clear-record"}).exit_code, 0);
  }

  // Runs `program` with the private sign-in folder and the switch unset.
  tolve::test::ProcessResult run(const std::string& program, std::vector<std::string> args,
                                 std::chrono::milliseconds timeout = 60s) {
    args.insert(args.begin(), program);
    tolve::test::ProcessOptions options;
    options.env.emplace("TOLVE_SIGNIN_DIR", dir.path().string());
    options.env.emplace("TOLVE_SHARED_SIGNIN", std::nullopt);
    auto r = tolve::test::run_process(args, timeout, options);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok()) return {};
    EXPECT_FALSE(r->timed_out) << args[1];
    return *r;
  }
  tolve::test::ProcessResult driver(std::vector<std::string> args) { return run(kDriver, std::move(args)); }
  tolve::test::ProcessResult shell(std::vector<std::string> args) { return run(kShell, std::move(args)); }

  // "none", "error" or "record USER TOKEN UPDATED_AT".
  std::string record() { return trim(driver({"record"}).out); }
  void put_record(const std::string& token) {
    ASSERT_EQ(driver({"put-record", record_json(token)}).exit_code, 0);
  }
  std::int64_t stamp() {
    auto text = tolve::test::read_file(dir / "signed-out-at");
    return text && !text->empty() ? std::stoll(*text) : 0;
  }
  bool lock_file_exists() { return std::filesystem::exists(dir / "device.lock"); }

  tolve::test::FakePlatform platform;
  tolve::test::TempDir dir;
};

}  // namespace reliability
