// The sign-in command bodies' order of checks and answers, with a fake web view and fake
// blocking runners (no platform, no credential store), plus the jobs' paths that end before
// any store or network work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "capture.h"
#include "fake_view.h"
#include "shell_core/start.h"
#include "shell_signin/signin.h"
#include "temp_dir.h"
#include "tolve/build_config.h"

using namespace tolve::shell_signin;
using signin_test::CaptureFd;
using signin_test::FakeView;
using signin_test::TempSigninDir;
using Calls = std::vector<std::string>;

namespace {

// A runner that answers without running the job, and counts how often it was asked.
struct FakeRunner {
  std::optional<JobResult> answer;
  bool throws = false;
  int calls = 0;
  BlockingRunner runner() {
    return [this](BlockingJob) -> std::optional<JobResult> {
      ++calls;
      if (throws) throw std::runtime_error("pool is gone");
      return answer;
    };
  }
};

std::string text_of(const CommandResult& r) { return r.ok() ? r->dump() : "error:" + r.error(); }

class SigninCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TOLVE_SHARED_SIGNIN");
    ::unsetenv(kJobFaultVariable);
    last_seen_signed_out_at = 5;
  }
  void TearDown() override {
    ::unsetenv("TOLVE_SHARED_SIGNIN");
    ::unsetenv(kJobFaultVariable);
  }
  // Every command from a page; forget has no own-page check and is left out when `own` is false.
  std::vector<std::string> all(bool own, FakeRunner& fr) {
    auto run = fr.runner();
    std::vector<std::string> out{text_of(tolve_signin_state(own)),
                                 text_of(tolve_signin_mint(own, "access-token", run)),
                                 text_of(tolve_signin_share(own, "ticket", run)),
                                 text_of(tolve_signin_forget_here(own, view, run))};
    if (own) out.push_back(text_of(tolve_signin_forget(run)));
    return out;
  }
  TempSigninDir dir;
  FakeView view;
};

TEST_F(SigninCommands, NotTheOwnPageGetsNoAndNothingHappens) {
  for (const char* sw : {"1", "0"}) {
    ::setenv("TOLVE_SHARED_SIGNIN", sw, 1);
    FakeRunner fr{JobResult(true)};
    CaptureFd err(2);
    EXPECT_EQ(all(false, fr), Calls(4, "error:no")) << "switch " << sw;
    EXPECT_EQ(fr.calls, 0);
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_EQ(view.calls(), Calls{});
  EXPECT_EQ(last_seen_signed_out_at.load(), 5);
}

TEST_F(SigninCommands, SwitchOffAnswersFalseAndOnlyForgetHereActs) {
  ::setenv("TOLVE_SHARED_SIGNIN", " 0\n", 1);
  dir.write_stamp("1234\n");
  FakeRunner fr{JobResult(true)};
  CaptureFd err(2);
  EXPECT_EQ(all(true, fr), (Calls{R"({"signed_in":false})", "false", "false", "false", "false"}));
  EXPECT_EQ(fr.calls, 0);
  EXPECT_FALSE(dir.has_lock_file());
  // forget-here still takes the stamp as seen, says so, clears and loads the panel address.
  EXPECT_EQ(last_seen_signed_out_at.load(), 1234);
  EXPECT_EQ(err.text(), "[tolve-signin] forget: this app clears its cookies now\n");
  EXPECT_EQ(view.calls(), (Calls{"clear", "navigate " + tolve::shell_core::panel_address()}));
}

TEST_F(SigninCommands, AJobWithoutAResultIsWorkerAndAFailureWordPassesUnchanged) {
  struct Case {
    std::optional<JobResult> answer;
    bool throws;
    const char* text;
  };
  const Case cases[] = {{std::nullopt, false, "error:worker"},
                        {std::nullopt, true, "error:worker"},
                        {JobResult(tolve::error("busy")), false, "error:busy"},
                        {JobResult(tolve::error("no-vault")), false, "error:no-vault"}};
  for (const Case& c : cases) {
    FakeRunner fr{c.answer, c.throws};
    FakeView v;
    auto run = fr.runner();
    CaptureFd err(2);
    EXPECT_EQ(text_of(tolve_signin_mint(true, "a", run)), c.text);
    EXPECT_EQ(text_of(tolve_signin_share(true, "t", run)), c.text);
    EXPECT_EQ(text_of(tolve_signin_forget(run)), c.text);
    EXPECT_EQ(text_of(tolve_signin_forget_here(true, v, run)), c.text);
    EXPECT_EQ(fr.calls, 4);
    // A failed forget leaves this window, and what it has seen, as they were.
    EXPECT_EQ(v.calls(), Calls{});
    EXPECT_EQ(last_seen_signed_out_at.load(), 5);
    EXPECT_EQ(err.text(), "");
  }
}

TEST_F(SigninCommands, ForgetHereAfterASuccessfulForget) {
  for (bool removed : {true, false}) {
    dir.write_stamp(removed ? "1700000000001\n" : "1700000000002\n");
    FakeRunner fr{JobResult(removed)};
    FakeView v;
    v.fail_clear = v.fail_navigate = true;  // never turns the success into a failure
    CaptureFd err(2);
    EXPECT_EQ(text_of(tolve_signin_forget_here(true, v, fr.runner())), removed ? "true" : "false");
    EXPECT_EQ(last_seen_signed_out_at.load(), removed ? 1700000000001 : 1700000000002);
    EXPECT_EQ(err.text(), "[tolve-signin] forget: this app clears its cookies now\n");
    EXPECT_EQ(v.calls(), (Calls{"clear", "navigate " + tolve::shell_core::panel_address()}));
  }
}

TEST_F(SigninCommands, BlankInputEndsTheJobBeforeTheLock) {
  struct Case {
    bool mint;
    const char* input;
    const char* line;
  };
  const Case cases[] = {{true, "", "[tolve-signin] mint: bad-token\n"},
                        {true, " \t\r\n", "[tolve-signin] mint: bad-token\n"},
                        {true, "\xe3\x80\x80", "[tolve-signin] mint: bad-token\n"},
                        {false, "", "[tolve-signin] adopt: bad-ticket\n"},
                        {false, "  ", "[tolve-signin] adopt: bad-ticket\n"}};
  // Taking the lock would create the sign-in directory: it must not come into being.
  const std::filesystem::path unmade = dir.path() / "unmade";
  for (const Case& c : cases) {
    CaptureFd err(2);
    JobResult r = c.mint ? mint_worker(unmade, c.input) : adopt_worker(unmade, c.input);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.mint ? "bad-token" : "bad-ticket");
    EXPECT_EQ(err.text(), c.line);
    EXPECT_FALSE(std::filesystem::exists(unmade));
  }
}

TEST_F(SigninCommands, AJobThatThrowsIsWorkerWithoutALineAndReleasesTheLock) {
  if (!tolve::build::kIsTestBuild) GTEST_SKIP() << "the fault seam exists in test builds only";
  for (const char* job : {"mint", "adopt"}) {
    ::setenv(kJobFaultVariable, job, 1);
    CaptureFd err(2);
    CommandResult r = std::string_view(job) == "mint"
                          ? tolve_signin_mint(true, "access-token", run_on_own_thread)
                          : tolve_signin_share(true, "ticket-0123456789", run_on_own_thread);
    EXPECT_EQ(text_of(r), "error:worker") << job;
    EXPECT_EQ(err.text(), "");
    EXPECT_FALSE(dir.has_lock_file()) << job;
  }
  ::setenv(kJobFaultVariable, "forget", 1);
  EXPECT_EQ(text_of(tolve_signin_forget(run_on_own_thread)), "error:worker");
}

TEST(SigninModeOf, SwitchesAreWholeExactArguments) {
  struct Case {
    std::vector<std::string> args;
    SigninMode mode;
  };
  const Case cases[] = {
      {{"tolve_pellory"}, SigninMode::kNone},
      {{"tolve_pellory", "--tolve-signin-state"}, SigninMode::kState},
      {{"tolve_pellory", "--tolve-signout"}, SigninMode::kSignOut},
      {{"tolve_pellory", "--tolve-signout", "--tolve-signout"}, SigninMode::kSignOut},
      {{"tolve_pellory", "--tolve-signout", "--tolve-signin-state"}, SigninMode::kState},
      {{"tolve_pellory", "--tolve-signin-state", "--tolve-signout"}, SigninMode::kState},
      {{"tolve_pellory", "https://app.tolve.test/app/x", "--tolve-signout"}, SigninMode::kSignOut},
      {{"--tolve-signout"}, SigninMode::kSignOut},  // even in the program path's place
      {{"tolve_pellory", "--TOLVE-SIGNOUT"}, SigninMode::kNone},
      {{"tolve_pellory", "--tolve-signout=1"}, SigninMode::kNone},
      {{"tolve_pellory", "--tolve-signin-state="}, SigninMode::kNone},
      {{"tolve_pellory", " --tolve-signout"}, SigninMode::kNone},
      {{"tolve_pellory", "--tolve-signout\xff"}, SigninMode::kNone},
      {{"tolve_pellory", "\xff", "--tolve-signin-state"}, SigninMode::kState},
      {{"tolve_pellory", std::string("--tolve-signout\0", 16)}, SigninMode::kNone},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(signin_mode_of(c.args), c.mode) << shown;
  }
}

}  // namespace
