// What every end-to-end case of the shell starts with: the fake platform with the agent pages,
// an empty shared record in the test's keyring, and shells that it starts and waits for.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell_e2e.h"

namespace shell_e2e_tests {

namespace e2e = tolve::e2e;
using namespace std::chrono_literals;
using e2e::json;

inline constexpr auto kStartTimeout = 30s;

class ShellCase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.start()) << platform_.start_error();
    // Cases of one suite share the keyring of their CTest entry.
    ASSERT_TRUE(e2e::delete_shared_record().ok());
  }

  // Starts a shell and waits until the agent `agent` has reported the load of its page.
  std::unique_ptr<e2e::Shell> start(e2e::ShellOptions options, const std::string& agent,
                                    json* load = nullptr) {
    auto shell = std::make_unique<e2e::Shell>(std::move(options));
    const long after = pages_.last_seq();
    auto started = shell->start();
    EXPECT_TRUE(started.ok()) << started.error();
    auto loaded = pages_.wait_load(agent, kStartTimeout, after);
    EXPECT_TRUE(loaded) << "no load report from agent " << agent << "\n" << shell->stderr_text();
    if (load != nullptr && loaded) *load = *loaded;
    return shell;
  }

  // The newest request number so far: requests after it came later.
  long request_mark() {
    long seq = 0;
    for (const auto& r : platform_.requests()) seq = std::max(seq, r.seq);
    return seq;
  }

  // Requests to the sign-in API (anything under /api/).
  std::size_t api_requests() {
    std::size_t n = 0;
    for (const auto& r : platform_.requests()) n += r.path.rfind("/api/", 0) == 0 ? 1 : 0;
    return n;
  }

  tolve::test::FakePlatform platform_{e2e::platform_options()};
  e2e::Pages pages_{platform_};
};

}  // namespace shell_e2e_tests
