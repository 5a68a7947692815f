// The support's own check: an agent page in the real shell answers a queued call, reports its
// load, and the shell's status line and window are seen.
#include <gtest/gtest.h>

#include "shell_e2e.h"

namespace {

using namespace std::chrono_literals;
namespace e2e = tolve::e2e;

TEST(E2eSupport, AgentPageRunsQueuedSteps) {
  tolve::test::FakePlatform platform(e2e::platform_options());
  ASSERT_TRUE(platform.start()) << platform.start_error();
  e2e::Pages pages(platform);
  e2e::Shell shell({.args = {e2e::agent_address("main")}});
  ASSERT_TRUE(shell.start().ok());

  auto load = pages.wait_load("main", 30s);
  ASSERT_TRUE(load) << shell.stderr_text();
  EXPECT_EQ((*load)["href"], e2e::agent_address("main"));
  EXPECT_TRUE((*load)["has_bridge"].get<bool>());

  auto sum = pages.eval("main", "return 20 + 22;");
  ASSERT_TRUE(sum.answered);
  EXPECT_TRUE(sum.ok);
  EXPECT_EQ(sum.value, 42);

  auto ready = pages.invoke("main", "tolve_app_ready");
  ASSERT_TRUE(ready.answered);
  EXPECT_TRUE(ready.ok) << ready.error.dump();
  EXPECT_TRUE(ready.value.is_null());

  EXPECT_TRUE(shell.wait_for_line(e2e::signin_line("start: own sign-in (no-record)"), 5s))
      << shell.stderr_text();
  auto window = e2e::wait_window(shell.pid(), [](const e2e::WindowInfo& w) { return w.viewable; }, 10s);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "Pellory");

  auto ended = shell.stop();
  EXPECT_FALSE(shell.running());
  EXPECT_FALSE(ended.timed_out);
}

}  // namespace
