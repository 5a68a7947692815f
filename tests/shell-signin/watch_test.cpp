// The shared sign-in switch and the check for a sign-out done elsewhere, with a fake web view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <thread>

#include "capture.h"
#include "fake_view.h"
#include "shell_signin/signin.h"
#include "temp_dir.h"

using tolve::shell_signin::check_signed_out_elsewhere;
using tolve::shell_signin::last_seen_signed_out_at;
using signin_test::CaptureFd;
using signin_test::FakeView;
using signin_test::TempSigninDir;
using Calls = std::vector<std::string>;

namespace {

constexpr const char* kStart = "https://app.tolve.test/app/pellory?standalone=1&sv=1.0.0.13";
constexpr const char* kWatchLine =
    "[tolve-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

TEST(SharedSigninSwitch, OnlyATrimmedZeroTurnsItOff) {
  struct Case {
    const char* value;  // nullptr: unset
    bool enabled;
  };
  const Case cases[] = {
      {nullptr, true},
      {"", true},
      {"1", true},
      {"00", true},
      {"false", true},
      {"off", true},
      {"0 0", true},
      {"0\xff", true},           // not valid UTF-8: on, whatever it holds
      {"0\xed\xa0\x80", true},   // an encoded surrogate is not valid UTF-8 either
      {"\xc0\xb0", true},        // overlong form of "0"
      {"0", false},
      {" 0", false},
      {"0 ", false},
      {"0\n", false},
      {"\t0\r\n", false},
      {"\xe3\x80\x80" "0\xc2\xa0", false},  // ideographic space before, no-break space after
  };
  for (const Case& c : cases) {
    if (c.value) ::setenv("TOLVE_SHARED_SIGNIN", c.value, 1);
    else ::unsetenv("TOLVE_SHARED_SIGNIN");
    EXPECT_EQ(tolve::shell_signin::shared_signin_enabled(), c.enabled)
        << "TOLVE_SHARED_SIGNIN=" << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("TOLVE_SHARED_SIGNIN");
}

class SignoutCheck : public ::testing::Test {
 protected:
  void SetUp() override { last_seen_signed_out_at = 0; }
  TempSigninDir dir;
  FakeView view;
};

TEST_F(SignoutCheck, NothingNewerOnlyAsksForTheCurrentAddress) {
  struct Case {
    const char* stamp;  // nullptr: no stamp file
    std::int64_t seen;
  };
  const Case cases[] = {{nullptr, 0}, {"", 0}, {"garbage\n", 0}, {"1000\n", 1000},
                        {"999\n", 1000}, {"-7\n", 0}};
  for (const Case& c : cases) {
    FakeView v;
    if (c.stamp) dir.write_stamp(c.stamp);
    else std::filesystem::remove(dir.path() / "signed-out-at");
    last_seen_signed_out_at = c.seen;
    CaptureFd err(2);
    EXPECT_TRUE(check_signed_out_elsewhere(v, kStart));
    EXPECT_EQ(v.calls(), Calls{"current"}) << (c.stamp ? c.stamp : "(none)");
    EXPECT_EQ(last_seen_signed_out_at.load(), c.seen);
    EXPECT_EQ(err.text(), "");
  }
}

TEST_F(SignoutCheck, AWindowThatIsGoneEndsTheWatcher) {
  view.fail_current = true;
  EXPECT_FALSE(check_signed_out_elsewhere(view, kStart));
}

TEST_F(SignoutCheck, ANewerStampIsAnsweredOnce) {
  last_seen_signed_out_at = 1000;
  dir.write_stamp("1700000000123\n");
  CaptureFd err(2);
  EXPECT_TRUE(check_signed_out_elsewhere(view, kStart));
  EXPECT_TRUE(check_signed_out_elsewhere(view, kStart));
  EXPECT_EQ(err.text(), kWatchLine);
  EXPECT_EQ(view.calls(), (Calls{"clear", std::string("navigate ") + kStart, "current"}));
  EXPECT_EQ(last_seen_signed_out_at.load(), 1700000000123);
}

TEST_F(SignoutCheck, SignedComparison) {
  last_seen_signed_out_at = -10;
  dir.write_stamp("-5\n");
  CaptureFd err(2);
  EXPECT_TRUE(check_signed_out_elsewhere(view, kStart));
  EXPECT_EQ(view.calls().front(), "clear");
  EXPECT_EQ(last_seen_signed_out_at.load(), -5);
}

TEST_F(SignoutCheck, FailuresAfterADetectedSignout) {
  dir.write_stamp("42\n");
  {
    // A failed clear is ignored; a failed navigation ends the watcher, the stamp stays seen.
    FakeView v;
    v.fail_clear = true;
    v.fail_navigate = true;
    CaptureFd err(2);
    EXPECT_FALSE(check_signed_out_elsewhere(v, kStart));
    EXPECT_EQ(v.calls(), (Calls{"clear", std::string("navigate ") + kStart}));
    EXPECT_EQ(last_seen_signed_out_at.load(), 42);
    EXPECT_TRUE(check_signed_out_elsewhere(v, kStart));  // not answered twice
    EXPECT_EQ(err.text(), kWatchLine);
  }
  {
    // A start address that does not parse: the clearing alone, then the liveness question.
    dir.write_stamp("43\n");
    FakeView v;
    CaptureFd err(2);
    EXPECT_TRUE(check_signed_out_elsewhere(v, "not a url"));
    EXPECT_EQ(v.calls(), (Calls{"clear", "current"}));
    EXPECT_EQ(err.text(), kWatchLine);
  }
}

TEST_F(SignoutCheck, RacingChecksAnswerEachStampOnce) {
  // The watcher and the focus handler may check at the same moment: each new stamp must be
  // answered by exactly one of them.
  CaptureFd err(2);
  constexpr int kRounds = 300, kThreads = 8;
  for (int round = 1; round <= kRounds; ++round) {
    dir.write_stamp(std::to_string(round) + "\n");
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        start.arrive_and_wait();
        (void)check_signed_out_elsewhere(view, kStart);
      });
    for (auto& t : threads) t.join();
  }
  const Calls calls = view.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "clear"), kRounds);
  EXPECT_EQ(last_seen_signed_out_at.load(), kRounds);
  (void)err.text();
}

TEST_F(SignoutCheck, FocusChecksOnlyWhenGained) {
  dir.write_stamp("77\n");
  CaptureFd err(2);
  tolve::shell_signin::recheck_on_focus(false, view, kStart);
  EXPECT_EQ(view.calls(), Calls{});
  tolve::shell_signin::recheck_on_focus(true, view, kStart);
  EXPECT_EQ(view.calls().size(), 2u);  // clear, navigate
  EXPECT_EQ(last_seen_signed_out_at.load(), 77);
}

TEST_F(SignoutCheck, WatchLoopSleepsFirstAndEndsWhenTheCheckGivesFalse) {
  auto v = std::make_shared<FakeView>();
  std::vector<std::chrono::nanoseconds> sleeps;
  int checks_before_close = 3;
  tolve::shell_signin::signout_watch_loop(v, kStart, [&](std::chrono::nanoseconds d) {
    EXPECT_EQ(v->calls().size(), sleeps.size()) << "a check ran before its sleep";
    sleeps.push_back(d);
    if (--checks_before_close == 0) v->fail_current = true;  // the window closes
  });
  EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(3, std::chrono::milliseconds(1500)));
  EXPECT_EQ(v->calls(), (Calls{"current", "current", "current"}));
}

}  // namespace
