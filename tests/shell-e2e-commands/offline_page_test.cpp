// The offline page in the real shell: what the main window shows when the platform cannot be
// reached at start (a closed port, a name that does not resolve), as the screen shows it and
// as the user would copy its text; its retries of the exact start address; its button; and
// the engine's own error page in an extra window, which has no offline page.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "session.h"
#include "test_support/paths.h"

namespace tolve::e2e::cmd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kOfflineBackground = 0x0b1220;
constexpr std::uint32_t kRetryButton = 0x2f8f5b;
const std::string kPanelTarget = "/app/pellory?standalone=1&sv=1.0.0.13";
const std::string kEnglishLine =
    "The Tolve server cannot be reached. Check the internet connection \xE2\x80\x94 we retry "
    "every 10 seconds.";
// "کدِ خطا · error " and the status
std::string error_line(int status) {
  return "\xDA\xA9\xD8\xAF\xD9\x90 \xD8\xAE\xD8\xB7\xD8\xA7 \xC2\xB7 error " + std::to_string(status);
}

// Keeps a picture of the screen in the build folder, for a person to look at.
void keep_screenshot(const desk::Screenshot& shot, const std::string& name) {
  const fs::path dir = CMD_E2E_ARTIFACTS;
  std::error_code ec;
  fs::create_directories(dir, ec);
  EXPECT_TRUE(shot.save_png(dir / name)) << dir / name;
}

// Waits until window `id` shows the offline page's background; gives that screenshot, or
// nothing when the page did not appear.
std::optional<desk::Screenshot> wait_for_offline_page(unsigned long id) {
  std::optional<desk::Screenshot> shot;
  const bool shown = eventually(
      [&] {
        auto r = desk::client_rect(id);
        shot = desk::Screenshot::take();
        return r && shot && shot->pixel(r->x + 10, r->y + 10) == kOfflineBackground &&
               shot->find(kRetryButton, *r).has_value();
      },
      20s);
  if (!shown) return std::nullopt;
  return shot;
}

void expect_offline_texts(const std::string& text, int status) {
  EXPECT_NE(text.find("\nPellory\n"), std::string::npos) << "the heading is the window title";
  EXPECT_NE(text.find(kEnglishLine), std::string::npos);
  EXPECT_NE(text.find("\xD8\xAF\xD9\x88\xD8\xA8\xD8\xA7\xD8\xB1\xD9\x87 \xD8\xA8\xDA\xA9\xD9\x88\xD8\xB4 "
                      "\xC2\xB7 Retry"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("\n" + error_line(status))) << "the page ends with the error line";
}

// The first request to the panel path that the test sees after `after`, and when it saw it.
std::optional<std::pair<test::RecordedRequest, Clock::time_point>> next_panel_request(
    test::FakePlatform& platform, long after, std::chrono::milliseconds timeout) {
  auto r = wait_request(platform, "/app/pellory", timeout, after);
  if (!r) return std::nullopt;
  return std::make_pair(*r, Clock::now());
}

// Nothing listens on 443 when the shell starts. The page shows "error 12"; once the platform
// is up, the page's 10-second retry reaches it with the exact start address; the button does
// not wait for the timer.
TEST(ShellOffline, ClosedPortShowsErrorTwelveAndTheButtonRetriesAtOnce) {
  // Until the test says otherwise, the platform breaks every connection to the panel page.
  test::TempDir ext;
  test::write_file(ext / "reset.py",
                   "STATE.add_rules([{'method': 'GET', 'path': '/app/pellory', "
                   "'reply': {'action': 'reset'}}])\n");
  Session s({.start_platform = false, .extensions = {(ext / "reset.py").string()}});
  s.start();
  const unsigned long w = s.main_window();
  auto shot = wait_for_offline_page(w);
  ASSERT_TRUE(shot) << "no offline page; " << s.shell().stderr_text();
  keep_screenshot(*shot, "offline-page-error-12.png");
  const auto button = shot->find(kRetryButton, *desk::client_rect(w));
  ASSERT_TRUE(button);
  auto text = desk::copy_page_text(w, 10s);
  ASSERT_TRUE(text) << "nothing copied";
  expect_offline_texts(*text, 12);

  s.start_platform();
  auto retry = next_panel_request(s.platform(), 0, 15s);
  ASSERT_TRUE(retry) << "no retry within 15 s";
  EXPECT_EQ(retry->first.target, kPanelTarget) << "the retry is the start address, & included";
  // The retry failed too, so the page is built anew (with a new timer). Let the next try
  // through and press the button well before that timer is due.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(s.platform().reset().ok());
  ASSERT_TRUE(wait_for_offline_page(w)) << "the failed retry left no offline page";
  // The first page stays on screen until another replaces it: the one built for the retry's
  // own failure names the broken connection (error 10).
  std::string last_text;
  EXPECT_TRUE(eventually(
      [&] {
        last_text = desk::copy_page_text(w, 5s).value_or("");
        return last_text.ends_with("\n" + error_line(10));
      },
      10s))
      << "the failed retry left the first page: " << last_text;
  ASSERT_TRUE(desk::click(button->center_x(), button->center_y()));
  auto pressed = next_panel_request(s.platform(), 0, 15s);
  ASSERT_TRUE(pressed) << "the button did not retry";
  EXPECT_EQ(pressed->first.target, kPanelTarget);
  EXPECT_LT(pressed->second - retry->second, 8s) << "the button waited for the timer";
  auto load = s.pages().wait_load("main", 20s);
  ASSERT_TRUE(load);
  EXPECT_EQ((*load)["href"], panel_address());
}

// /etc/hosts of this test's namespace, replaced for as long as the object lives.
class HostsFile {
 public:
  explicit HostsFile(const fs::path& file) : file_(file) {
    original_ = file_text("/etc/hosts");
    test::write_file(file_, original_);
    ok_ = ::mount(file_.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
  }
  ~HostsFile() {
    if (ok_) ::umount2("/etc/hosts", MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& original() const { return original_; }
  // Rewrites the file in place, so that the bind mount keeps showing it.
  void write(const std::string& text) {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  fs::path file_;
  std::string original_;
  bool ok_ = false;
};

// The panel's host name does not resolve when the shell starts: "error 13". Once it resolves,
// the page's own retry brings the panel.
TEST(ShellOffline, UnknownHostShowsErrorThirteenAndTheRetryLandsWhenTheNameResolves) {
  ASSERT_TRUE(test::in_test_namespace()) << "needs tests/harness/isolate";
  test::TempDir dir;
  HostsFile hosts(dir / "hosts");
  ASSERT_TRUE(hosts.ok()) << std::strerror(errno);
  // The name stays listed (the test build trusts the test certificate for the names of the
  // hosts file as it is at start) on a line whose address no resolver accepts.
  std::string unresolved;
  std::istringstream lines(hosts.original());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("app.tolve.test") != std::string::npos &&
        line.find("app.tolve.test.") == std::string::npos) {
      continue;
    }
    unresolved += line + "\n";
  }
  unresolved += "not-an-address app.tolve.test\n";
  hosts.write(unresolved);

  Session s({.wait_for_main_page = false});
  s.start();
  const unsigned long w = s.main_window();
  auto shot = wait_for_offline_page(w);
  ASSERT_TRUE(shot) << "no offline page; " << s.shell().stderr_text();
  keep_screenshot(*shot, "offline-page-error-13.png");
  auto text = desk::copy_page_text(w, 10s);
  ASSERT_TRUE(text) << "nothing copied";
  expect_offline_texts(*text, 13);
  EXPECT_TRUE(s.platform().requests("/app/pellory").empty());

  hosts.write(hosts.original());
  auto load = s.pages().wait_load("main", 25s);
  ASSERT_TRUE(load) << "the retry did not land within 25 s";
  EXPECT_EQ((*load)["href"], panel_address());
  auto seen = s.platform().requests("/app/pellory");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].target, kPanelTarget);
}

// An extra window has no offline page: a failed load keeps the engine's own error page.
TEST(ShellOffline, ExtraWindowThatFailsKeepsTheEnginesOwnErrorPage) {
  Session s;
  s.start();
  const std::string dead = "https://app.tolve.test:8443/app/e2e/agent?agent=dead";
  EXPECT_RESOLVES(s.invoke("main", "tolve_open_window", {{"url", dead}, {"label", "private-dead"}}),
                  nullptr);
  auto extra = wait_window(
      s.shell().pid(), [&](const WindowInfo& i) { return i.viewable && i.id != s.main_window(); }, 10s);
  ASSERT_TRUE(extra);
  std::optional<std::string> text;
  ASSERT_TRUE(eventually(
      [&] {
        text = desk::copy_page_text(extra->id, 2s);
        return text && text->find("Connection refused") != std::string::npos;
      },
      20s))
      << "the window shows no error page of the engine: " << text.value_or("(nothing)");
  EXPECT_EQ(text->find(kEnglishLine), std::string::npos) << *text;
  EXPECT_EQ(text->find("error 12"), std::string::npos) << *text;
  auto shot = desk::Screenshot::take();
  ASSERT_TRUE(shot);
  keep_screenshot(*shot, "extra-window-error.png");
  auto r = desk::client_rect(extra->id);
  ASSERT_TRUE(r);
  EXPECT_NE(shot->pixel(r->x + 10, r->y + 10), kOfflineBackground);
  EXPECT_FALSE(shot->find(kRetryButton, *r)) << "a retry button in the extra window";
  EXPECT_RESOLVES(s.eval("main", "return location.href;"), panel_address());
}

}  // namespace
}  // namespace tolve::e2e::cmd
