// Running a program of this build as the program tests of every system do: what it wrote on
// each standard stream, its exit code and how long it ran; and the fixture of the tests that
// work on the shared record under its real names, each in a sign-in directory of its own.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shared_signin/record.h"
#include "shared_signin/store.h"
#include "system.h"
#include "tolve/build_config.h"

namespace backend_test {

struct Ran {
  int code = -1;
  std::string out, err;
  std::chrono::steady_clock::duration took{};
};

// Runs the program (given as build_program takes it) with no standard input.
inline Ran run_program(const std::string& program, std::vector<std::string> args) {
  tolve::platform::ProcessSpec spec{build_program(program), std::move(args)};
  spec.in = tolve::platform::Stdio::Null;
  spec.out = spec.err = tolve::platform::Stdio::Pipe;
  auto start = std::chrono::steady_clock::now();
  auto done = tolve::platform::run(spec);
  EXPECT_TRUE(done) << done.error();
  if (!done) return {};
  return {done->exit_code, done->out, done->err, std::chrono::steady_clock::now() - start};
}

// Each test has a sign-in directory of its own (TOLVE_SIGNIN_DIR) and starts and ends without
// a shared record.
class SharedRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A sign-out with a record calls the platform: only ever a test platform.
    if (!tolve::build::kPlatformOrigin.ends_with(".test"))
      GTEST_SKIP() << "needs a build for a test platform origin";
    env.set("TOLVE_SIGNIN_DIR", path_utf8(dir));
    ASSERT_TRUE(tolve::shared_signin::delete_record(*store, ids));
  }
  void TearDown() override { (void)tolve::shared_signin::delete_record(*store, ids); }

  void store_a_record() {
    auto record = tolve::shared_signin::SharedRecord::create("user_7", "refresh-token-0123456789");
    ASSERT_TRUE(record);
    ASSERT_TRUE(tolve::shared_signin::store_record(*store, ids, record->to_json()));
  }
  bool record_present() { return tolve::shared_signin::load_shared_record(*store, ids).found(); }

  std::filesystem::path dir = scratch_dir("program") / "signin";
  Env env;
  std::shared_ptr<tolve::shared_signin::CredentialStore> store = tolve::shared_signin::platform_credential_store();
  tolve::shared_signin::VaultIds ids = tolve::shared_signin::vault_ids();
};

}  // namespace backend_test
