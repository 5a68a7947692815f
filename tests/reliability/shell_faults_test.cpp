// The shell program itself starting against a platform that misbehaves during the start-up
// hand-off: the hand-off runs before the first window, so its time-outs bound how long the
// user waits. The shell ends the hand-off with "offline" within them, keeps the stored record
// as it was (or as rotated), and opens its start address.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell_e2e.h"

namespace reliability {
namespace {

namespace e2e = tolve::e2e;
using namespace std::chrono_literals;

TEST(ShellStartFaults, AHangingOrStalledPlatformDelaysTheWindowByItsTimeOutOnly) {
  struct Case {
    const char* what;
    const char* path;
    const char* reply;
    const char* kept_token;  // the refresh token of the record afterwards
  };
  const Case cases[] = {
      {"refresh accepted and never answered", "/api/auth/refresh", R"({"action":"hang"})",
       "ref-shell-fault-0123456789"},
      {"ticket head, then a stalled body", "/api/sso/ticket",
       R"({"status":200,"body":"{\"ticket\":\"tkt-0123456789abcdef\"}","stall_after":3})", nullptr},
  };
  tolve::test::FakePlatform platform(e2e::platform_options());
  ASSERT_TRUE(platform.start()) << platform.start_error();
  e2e::Pages pages(platform);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(platform.script(c.path, c.reply, 0).ok());
    ASSERT_TRUE(e2e::store_shared_record("user-7", "ref-shell-fault-0123456789").ok());
    e2e::Shell shell({.args = {e2e::agent_address("main")}});
    const long after = pages.last_seq();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(shell.start().ok());
    EXPECT_TRUE(shell.wait_for_line(e2e::signin_line("start: own sign-in (offline)"), 25s))
        << shell.stderr_text();
    auto load = pages.wait_load("main", 30s, after);
    ASSERT_TRUE(load) << shell.stderr_text();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 7s) << "the client's time-out, not something earlier, ended the hand-off";
    EXPECT_LT(waited, 25s);
    EXPECT_EQ((*load)["href"], e2e::agent_address("main"));
    auto record = e2e::read_shared_record();
    ASSERT_TRUE(record.has_value());
    if (c.kept_token) {
      EXPECT_EQ(record->refresh_token(), c.kept_token);
    } else {
      EXPECT_NE(record->refresh_token(), "ref-shell-fault-0123456789") << "the rotated record stays";
    }
    EXPECT_TRUE(shell.running());
    shell.stop();
    ASSERT_TRUE(platform.reset().ok());
  }
}

}  // namespace
}  // namespace reliability
