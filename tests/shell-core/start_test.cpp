/*
 * Checks how the shell picks its first address and window title, and which environment defaults it
 * sets for the web engine. An address from the command line is judged against the panel address
 * and either returned exactly as typed or replaced by it. The title and web engine tests change
 * environment variables between calls, so they also show that the current values are read each
 * time.
 */
#include "shell_core/start.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support.h"
#include "tolve/build_config.h"

namespace {

using namespace tolve::shell_core;
using shell_core_test::ScopedEnv;

constexpr const char* kPanel = "https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13";

TEST(PanelAddress, IsThePlatformOriginWithThePanelPath) {
  EXPECT_EQ(panel_address(), std::string(tolve::build::kPlatformOrigin) +
                                 "/app/pellory?standalone=1&sv=1.0.0.13");
}

// Just the argument right after the program name counts: a valid address that follows word is
// ignored. Scheme and host match without regard to case, and a port or user name is accepted, yet
// nothing is normalised in the result.
TEST(ChooseStartAddress, AcceptsOnlyHttpsOnThePanelHostAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"shell"}, kPanel},
      {{"shell", "https://app.tolve.ir:8443/app/other?x=1#f"}, "https://app.tolve.ir:8443/app/other?x=1#f"},
      {{"shell", "HTTPS://APP.TOLVE.IR/app/pellory"}, "HTTPS://APP.TOLVE.IR/app/pellory"},
      {{"shell", "https://user:pw@app.tolve.ir"}, "https://user:pw@app.tolve.ir"},
      {{"shell", "http://app.tolve.ir/app/pellory"}, kPanel},
      {{"shell", "https://evil.test/app/pellory"}, kPanel},
      {{"shell", "https://app.tolve.ir.evil.test/"}, kPanel},
      {{"shell", "https://sub.app.tolve.ir/"}, kPanel},
      {{"shell", "/app/pellory"}, kPanel},
      {{"shell", "word"}, kPanel},
      {{"shell", "--unknown-switch"}, kPanel},
      {{"shell", "https://app.tolve.ir/\xff"}, kPanel},  // not valid UTF-8
      {{"shell", "word", "https://app.tolve.ir/app/other"}, kPanel},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_start_address(c.args, kPanel), c.expected) << c.args.back();
  }
}

TEST(ChooseStartAddress, PanelAddressThatDoesNotParseIsKept) {
  // Without a parsed panel address there is no host to compare with, so even a good argument gives
  // way to the panel address.
  EXPECT_EQ(choose_start_address({"shell", "https://app.tolve.ir/"}, "not a url"), "not a url");
}

// The low 10 bits of a Windows language identifier hold the primary language, 0x29 for Persian:
// 0x7C29 & 0x3FF is 0x29, while 0x0401 gives 0x01.
TEST(WindowTitle, PersianInAnySubLanguageElseEnglish) {
  EXPECT_EQ(window_title_for(0x0429), "پلوری");
  EXPECT_EQ(window_title_for(0x0029), "پلوری");
  EXPECT_EQ(window_title_for(0x7C29), "پلوری");
  EXPECT_EQ(window_title_for(0x0409), "Pellory");
  EXPECT_EQ(window_title_for(0x0401), "Pellory");
  EXPECT_EQ(window_title_for(0x0129), "Pellory");  // low 10 bits 0x129: not Persian
}

TEST(WindowTitle, FollowsTheLocale) {
  ScopedEnv all("LC_ALL", "fa_IR.UTF-8");
  EXPECT_EQ(window_title(), "پلوری");
  ScopedEnv all_en("LC_ALL", "en_US.UTF-8");
  EXPECT_EQ(window_title(), "Pellory");
}

TEST(WebEngineDefaults, SetsOnlyAbsentVariables) {
  ScopedEnv dmabuf("WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt);
  // A variable set to the empty string counts as present and is left alone; the second half swaps
  // the roles of the two variables.
  ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", "");
  set_web_engine_defaults();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "");

  ScopedEnv dmabuf0("WEBKIT_DISABLE_DMABUF_RENDERER", "0");
  ScopedEnv compositing_absent("WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt);
  set_web_engine_defaults();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
}

}  // namespace
