// A web view that records what the sign-in code asked of it and fails on request.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "shell_signin/signin.h"

namespace signin_test {

class FakeView : public tolve::shell_signin::WebViewOps {
 public:
  bool fail_clear = false, fail_navigate = false, fail_current = false;

  tolve::Result<void> clear_browsing_data() override {
    record("clear");
    if (fail_clear) return tolve::error("clear failed");
    return tolve::success();
  }
  // Records the clearing and the navigation, in that order; a failed clearing still navigates.
  tolve::Result<void> clear_then_navigate(const tolve::url::Url& address) override {
    (void)clear_browsing_data();
    record("navigate " + address.href());
    if (fail_navigate) return tolve::error("navigate failed");
    return tolve::success();
  }
  tolve::Result<std::string> current_address() override {
    record("current");
    if (fail_current) return tolve::error("window is gone");
    return std::string("https://app.tolve.test/app/pellory");
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(std::move(call));
  }
  std::mutex m_;
  std::vector<std::string> calls_;
};

}  // namespace signin_test
