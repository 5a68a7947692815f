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
#include "shared_signin/directory.h"
#include "shared_signin/record.h"
#include "shared_signin/store.h"
#include "system.h"
#include "tolve/build_config.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace backend_test;
namespace ss = tolve::signin;

namespace {

struct Ran {
  int code = -1;
  std::string out, err;
  std::chrono::steady_clock::duration took{};
};

Ran program(std::vector<std::string> args) {
  platform::ProcessSpec spec{build_program(MODES_PROGRAM), std::move(args)};
  spec.in = platform::Stdio::Null;
  spec.out = spec.err = platform::Stdio::Pipe;
  auto start = std::chrono::steady_clock::now();
  auto done = platform::run(spec);
  EXPECT_TRUE(done) << done.error();
  if (!done) return {};
  return {done->exit_code, done->out, done->err, std::chrono::steady_clock::now() - start};
}

// Each test has a sign-in directory of its own and starts and ends without a shared record.
class SigninModes : public ::testing::Test {
 protected:
  void SetUp() override {
    // A sign-out with a record calls the platform: only ever a test platform.
    if (!tolve::build::kPlatformOrigin.ends_with(".test"))
      GTEST_SKIP() << "needs a build for a test platform origin";
    env.set("TOLVE_SIGNIN_DIR", path_utf8(dir));
    ASSERT_TRUE(ss::delete_record(*store, ids));
  }
  void TearDown() override { (void)ss::delete_record(*store, ids); }

  void store_a_record() {
    auto record = ss::SharedRecord::create("user_7", "refresh-token-0123456789");
    ASSERT_TRUE(record);
    ASSERT_TRUE(ss::store_record(*store, ids, record->to_json()));
  }
  bool record_present() { return ss::load_shared_record(*store, ids).found(); }

  fs::path dir = scratch_dir("modes") / "signin";
  Env env;
  std::shared_ptr<ss::CredentialStore> store = ss::platform_credential_store();
  ss::VaultIds ids = ss::vault_ids();
};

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
  platform::ProcessSpec holder{build_program(BACKEND_HELPER), {"hold-lock", path_utf8(dir), "6000"}};
  holder.out = holder.err = platform::Stdio::Null;
  ASSERT_TRUE(platform::start_detached(holder));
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
