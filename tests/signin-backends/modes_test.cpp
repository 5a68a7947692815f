// The program's two command-line sign-in modes, run as the real program of this build with the
// system's own credential store and file services: the line each writes to the standard stream
// its caller gave it, the exit code, and what changed. The modes work on the shared record under
// its real names: on Windows these tests take the CTest resource lock "shared-record", elsewhere
// each runs in a keyring of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "program_fixture.h"
#include "shared_signin/directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace backend_test;
namespace ss = tolve::shared_signin;

namespace {

Ran program(std::vector<std::string> args) { return run_program(MODES_PROGRAM, std::move(args)); }

using SigninModes = SharedRecordTest;

TEST_F(SigninModes, StateReportsWhetherARecordIsStoredAndChangesNothing) {
  Ran r = program({"--tolve-signin-state"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n");
  store_a_record();
  for (auto args : {std::vector<std::string>{"--tolve-signin-state"},
                    std::vector<std::string>{"--tolve-signout", "--tolve-signin-state"},
                    std::vector<std::string>{"https://app.tolve.test/app/x", "--tolve-signin-state"}}) {
    r = program(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(record_present());
  }
  EXPECT_FALSE(fs::exists(dir / "signed-out-at"));
}

TEST_F(SigninModes, SignOutRemovesTheRecordAndAdvancesTheStamp) {
  store_a_record();
  std::int64_t before = ss::now_ms();
  Ran r = program({"--tolve-signout", "--tolve-signout"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(record_present());
  std::int64_t stamp = ss::read_signed_out_at(dir);
  EXPECT_GE(stamp, before);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));

  r = program({"--tolve-signout"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
  EXPECT_GT(ss::read_signed_out_at(dir), stamp);  // never goes back, even within a millisecond
  std::ifstream in(dir / "signed-out-at", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, std::to_string(ss::read_signed_out_at(dir)) + "\n");
}

TEST_F(SigninModes, SignOutIsBusyWhileAnotherProcessHoldsTheLock) {
  store_a_record();
  tolve::platform::ProcessSpec holder{build_program(BACKEND_HELPER), {"hold-lock", path_utf8(dir), "6000"}};
  holder.out = holder.err = tolve::platform::Stdio::Null;
  ASSERT_TRUE(tolve::platform::start_detached(holder));
  for (int i = 0; i < 1000 && !fs::exists(dir / "device.lock"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(dir / "device.lock"));

  Ran r = program({"--tolve-signout"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_GE(r.took, 3s);
  EXPECT_TRUE(record_present());
  EXPECT_EQ(ss::read_signed_out_at(dir), 0);
}

}  // namespace
