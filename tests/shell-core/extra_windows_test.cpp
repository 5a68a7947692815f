#include "shell_core/extra_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support.h"

namespace {

using namespace tolve::shell_core;

constexpr const char* kPanel = "https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13";

struct HostCase {
  const char* url;
  const char* app_window;   // app_window_argument: the argument, or the error
  const char* open_window;  // open_window_target: url_href, or the error
};

const HostCase kHostCases[] = {
    {"https://app.tolve.ir/app/other", "https://app.tolve.ir/app/other", "https://app.tolve.ir/app/other"},
    {"https://app.tolve.ir:8443/x", "https://app.tolve.ir:8443/x", "https://app.tolve.ir:8443/x"},
    {"HTTPS://APP.TOLVE.IR:443", "https://app.tolve.ir/", "https://app.tolve.ir/"},
    {"http://app.tolve.ir/app/pellory", "foreign host refused", "tolve_open_window: foreign host refused"},
    {"https://sub.app.tolve.ir/", "foreign host refused", "tolve_open_window: foreign host refused"},
    {"https://app.tolve.ir.evil.test/", "foreign host refused", "tolve_open_window: foreign host refused"},
    {"https://evil.test/app/pellory", "foreign host refused", "tolve_open_window: foreign host refused"},
    {"about:blank", "foreign host refused", "tolve_open_window: foreign host refused"},
    {"/app/pellory", "bad address", "tolve_open_window: bad address"},
    {"not an address at all", "bad address", "tolve_open_window: bad address"},
};

TEST(OpenWindowHosts, OnlyHttpsOnThePanelHost) {
  for (const auto& c : kHostCases) {
    auto arg = app_window_argument(c.url, kPanel);
    EXPECT_EQ(arg ? *arg : arg.error(), c.app_window) << c.url;
    auto target = open_window_target(c.url, kPanel);
    EXPECT_EQ(target ? target->url_href : target.error(), c.open_window) << c.url;
    if (target) {
      EXPECT_EQ(target->panel_href, kPanel);
    }
  }
}

TEST(OpenWindowHosts, PanelAddressThatDoesNotParse) {
  EXPECT_EQ(app_window_argument("https://app.tolve.ir/", "nope").error(),
            "tolve_open_app_window: no panel address");
  EXPECT_EQ(open_window_target("https://app.tolve.ir/", "nope").error(),
            "tolve_open_window: no panel address");
}

TEST(OpenAppWindow, StartsTheExecutableWithTheSerializedAddress) {
  shell_core_test::FakeBin bin;
  const auto exe = bin.dir() / "shell-copy";
  bin.write_script(exe);
  auto r = open_app_window("HTTPS://App.Tolve.IR:8443/app/x", kPanel, exe.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(bin.wait_for_calls(1), std::vector<std::string>{"[shell-copy][https://app.tolve.ir:8443/app/x]"});

  // Refused addresses start nothing; a failed start gives the system's words.
  EXPECT_EQ(open_app_window("http://app.tolve.ir/", kPanel, exe.string()).error(), "foreign host refused");
  auto missing = open_app_window("https://app.tolve.ir/", kPanel, (bin.dir() / "absent").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(bin.calls().size(), 1u);
}

TEST(WindowLabel, KeepsAsciiLettersDigitsUnderscoreAndDash) {
  const std::string sixty(60, 'a');
  EXPECT_EQ(clean_window_label("game 1/\u00fc"), "game1");
  EXPECT_EQ(clean_window_label("tolve-battle_2"), "tolve-battle_2");
  EXPECT_EQ(clean_window_label(sixty), std::string(48, 'a'));
  EXPECT_EQ(clean_window_label("***" + std::string(47, 'b') + "cc"), std::string(47, 'b') + "c");
  EXPECT_EQ(clean_window_label("****"), "tolve-game");
  EXPECT_EQ(clean_window_label(""), "tolve-game");
  EXPECT_EQ(clean_window_label(std::nullopt), "tolve-game");
  EXPECT_EQ(clean_window_label("main"), "main");
}

TEST(ExtraWindowTitle, DefaultsOnlyWhenAbsent) {
  EXPECT_EQ(extra_window_title(std::nullopt), "تولوه");
  EXPECT_EQ(extra_window_title(""), "");
  EXPECT_EQ(extra_window_title("Game"), "Game");
}

TEST(WindowSizes, DefaultsAndClamping) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> w, h;
    LogicalSize extra, ctl;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {1280, 800}, {1280, 800}},
      {std::nullopt, 600, {1280, 600}, {1280, 600}},
      {100, 100, {480, 360}, {320, 240}},
      {0, -5, {480, 360}, {320, 240}},
      {9000, 5000, {7680, 4320}, {7680, 4320}},
      {10000, 4320, {7680, 4320}, {7680, 4320}},
      {400, 300, {480, 360}, {400, 300}},
      {1000.5, 700.25, {1000.5, 700.25}, {1000.5, 700.25}},
      {nan, nan, {480, 360}, {320, 240}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extra_window_size(c.w, c.h), c.extra) << c.w.value_or(-1) << "x" << c.h.value_or(-1);
    EXPECT_EQ(window_ctl_size(c.w, c.h), c.ctl) << c.w.value_or(-1) << "x" << c.h.value_or(-1);
  }
}

}  // namespace
