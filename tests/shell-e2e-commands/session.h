// One run of the real shell for the command tests: the fake platform with the agent pages, the
// shell program with its own temporary directory and programs on PATH, and the main window.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "shell_e2e.h"
#include "test_support/fake_platform.h"
#include "test_support/temp.h"

namespace tolve::e2e::cmd {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

inline std::string describe(const CallResult& r) {
  if (!r.answered) return "(no answer)";
  return r.ok ? "resolved " + r.value.dump() : "rejected " + r.error.dump();
}

// Whether a call resolved with `expected`, rejected with `text`, or rejected with a text that
// begins with `prefix`.
inline testing::AssertionResult Resolves(const CallResult& r, const json& expected) {
  if (r.answered && r.ok && r.value == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(r) << "; expected to resolve " << expected.dump();
}
inline testing::AssertionResult Rejects(const CallResult& r, const std::string& text) {
  if (r.answered && !r.ok && r.error_text() == text) return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(r) << "; expected to reject \"" << text << "\"";
}
inline testing::AssertionResult RejectsStarting(const CallResult& r, const std::string& prefix) {
  if (r.answered && !r.ok && r.error_text().starts_with(prefix)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(r) << "; expected to reject \"" << prefix << "...\"";
}
#define EXPECT_RESOLVES(call, expected) EXPECT_TRUE(::tolve::e2e::cmd::Resolves((call), (expected)))
#define EXPECT_REJECTS(call, text) EXPECT_TRUE(::tolve::e2e::cmd::Rejects((call), (text)))
#define EXPECT_REJECTS_STARTING(call, prefix) \
  EXPECT_TRUE(::tolve::e2e::cmd::RejectsStarting((call), (prefix)))

struct SessionOptions {
  std::vector<std::string> args;  // the shell's arguments (none: the panel address)
  bool start_platform = true;     // false: the platform is not listening when the shell starts
  bool wait_for_main_page = true;  // wait for the main page's agent (when the platform runs)
  std::vector<std::string> extensions;  // fake platform extensions (see its README)
  std::map<std::string, std::optional<std::string>> env;  // on top of the session's own
};

// The platform, the shell and its folders. The shell's TMPDIR is `tmp()`, its PATH begins with
// `bin()`. The shared sign-in is switched off: these tests are about the page commands.
class Session {
 public:
  explicit Session(SessionOptions options = {}) : options_(std::move(options)) {
    fs::create_directories(tmp());
  }

  // Starts the platform (unless told not to) and the shell; waits for the main window, and for
  // the main page's agent when the platform runs.
  void start() {
    if (options_.start_platform) start_platform();
    std::map<std::string, std::optional<std::string>> env{
        {"TOLVE_SHARED_SIGNIN", "0"}, {"TMPDIR", tmp().string()}, {"PATH", bin_.path_value()}};
    for (const auto& [k, v] : options_.env) env[k] = v;
    shell_ = std::make_unique<Shell>(ShellOptions{.args = options_.args, .env = env});
    started_at_ = std::chrono::steady_clock::now();
    ASSERT_TRUE(shell_->start().ok());
    auto w = wait_window(shell_->pid(), [](const WindowInfo& i) { return i.viewable; }, 30s);
    ASSERT_TRUE(w) << "no main window; " << shell_->stderr_text();
    main_ = w->id;
    if (options_.start_platform && options_.wait_for_main_page) {
      ASSERT_TRUE(pages().wait_load("main", 30s)) << shell_->stderr_text();
    }
  }

  void start_platform() {
    ASSERT_FALSE(platform_) << "the platform runs already";
    test::FakePlatformOptions options = platform_options();
    options.extensions = options_.extensions;
    platform_ = std::make_unique<test::FakePlatform>(options);
    ASSERT_TRUE(platform_->start()) << platform_->start_error();
    pages_ = std::make_unique<Pages>(*platform_);
  }

  test::FakePlatform& platform() { return *platform_; }
  Pages& pages() { return *pages_; }
  Shell& shell() { return *shell_; }
  FakeBin& bin() { return bin_; }
  // The shell's temporary directory, two levels below a folder of the test's own, so that a
  // path that climbed out of it would still land in a place the test can see.
  fs::path tmp() const { return root_.path() / "t" / "tmp"; }
  fs::path root() const { return root_.path(); }
  unsigned long main_window() const { return main_; }
  std::chrono::steady_clock::time_point started_at() const { return started_at_; }

  CallResult invoke(const std::string& agent, const std::string& command, json args = json::object()) {
    return pages().invoke(agent, command, std::move(args));
  }
  CallResult eval(const std::string& agent, const std::string& body) {
    return pages().eval(agent, body);
  }

  // Opens an extra window with the agent page `agent` and waits for it; gives its X window.
  std::optional<WindowInfo> open_agent_window(const std::string& agent, json args) {
    const long after = pages().last_seq();
    std::vector<unsigned long> before;
    for (const auto& w : windows_of(shell_->pid())) before.push_back(w.id);
    args["url"] = agent_address(agent);
    auto opened = invoke("main", "tolve_open_window", args);
    EXPECT_TRUE(opened.answered && opened.ok) << describe(opened);
    if (!opened.ok) return std::nullopt;
    EXPECT_TRUE(pages().wait_load(agent, 30s, after)) << "no load of " << agent;
    return wait_window(
        shell_->pid(),
        [&](const WindowInfo& i) {
          return i.viewable && std::find(before.begin(), before.end(), i.id) == before.end();
        },
        10s);
  }

 private:
  SessionOptions options_;
  test::TempDir root_;
  FakeBin bin_;
  std::unique_ptr<test::FakePlatform> platform_;
  std::unique_ptr<Pages> pages_;
  std::unique_ptr<Shell> shell_;
  unsigned long main_ = 0;
  std::chrono::steady_clock::time_point started_at_;
};

}  // namespace tolve::e2e::cmd
