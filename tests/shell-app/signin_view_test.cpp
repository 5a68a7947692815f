// The reset of a window after a sign-out: the new address is asked for only once the engine
// has finished clearing, on the event loop's thread (the focus check) and off it (the watcher,
// forget-here).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_core.h"
#include "fake_backend.h"
#include "shell_app/signin_view.h"
#include "url/url.h"

namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// A back-end whose clearing ends only when the test says so.
class SlowClearing : public fw_test::FakeBackend {
 public:
  tolve::Result<std::string> webview_url(std::uint64_t) override { return std::string("https://app.tolve.test/"); }
  tolve::Result<void> navigate(std::uint64_t, const std::string& u) override {
    record_call("navigate " + u);
    return tolve::success();
  }
  tolve::Result<void> clear_browsing_data(std::uint64_t,
                                          std::function<void(tolve::Result<void>)> done) override {
    record_call("clear");
    std::lock_guard<std::mutex> lock(m_);
    pending_.push_back(std::move(done));
    return tolve::success();
  }

  // Ends the pending clearings with `result` (on the loop thread, as the engine does).
  void finish(tolve::Result<void> result) {
    std::vector<std::function<void(tolve::Result<void>)>> done;
    {
      std::lock_guard<std::mutex> lock(m_);
      done.swap(pending_);
    }
    for (auto& d : done) d(result);
  }
  Calls calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }

 private:
  void record_call(std::string call) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(std::move(call));
  }
  std::mutex m_;
  Calls calls_;
  std::vector<std::function<void(tolve::Result<void>)>> pending_;
};

// The test's thread is the event loop's.
class SigninView : public ::testing::Test {
 protected:
  void SetUp() override {
    tolve::framework::Context ctx(tolve::framework::Config{}, {}, tolve::framework::Icon{}, tolve::framework::CapabilityTable{}, {});
    core_ = std::make_shared<tolve::framework::detail::AppCore>(std::move(ctx), [](tolve::framework::Invoke) { return false; },
                                                  std::map<std::string, tolve::framework::CommandSet, std::less<>>{});
    core_->set_backend(&backend_);
    core_->loop().start([] {});
    const std::uint64_t id = core_->reserve("main").value();
    view_ = std::make_unique<tolve::shell_app::FrameworkWebView>(core_->handle(),
                                                          core_->webview_handle(id, "main"));
  }
  void TearDown() override { core_->loop().stop(); }

  // Runs the loop's queued tasks until `done` holds or `at_most` has passed.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds at_most) {
    const auto end = std::chrono::steady_clock::now() + at_most;
    for (;;) {
      core_->loop().drain();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  SlowClearing backend_;
  std::shared_ptr<tolve::framework::detail::AppCore> core_;
  std::unique_ptr<tolve::shell_app::FrameworkWebView> view_;
  const tolve::url::Url start_ = tolve::url::parse("https://app.tolve.test/app/pellory").value();
};

TEST_F(SigninView, OnTheLoopTheClearingsEndAsksForTheAddress) {
  for (bool cleared : {true, false}) {
    SCOPED_TRACE(cleared ? "cleared" : "clearing failed");
    const auto before = static_cast<std::ptrdiff_t>(backend_.calls().size());
    auto since = [&] {
      Calls all = backend_.calls();
      return Calls(all.begin() + before, all.end());
    };
    EXPECT_TRUE(view_->clear_then_navigate(start_).ok());
    pump([] { return false; }, 50ms);
    EXPECT_EQ(since(), Calls{"clear"});
    backend_.finish(cleared ? tolve::success() : tolve::error("disk full"));
    pump([] { return false; }, 50ms);
    EXPECT_EQ(since(), (Calls{"clear", "navigate " + start_.href()}));
  }
}

TEST_F(SigninView, OffTheLoopTheCallWaitsForTheClearing) {
  auto asked = std::async(std::launch::async, [&] { return view_->clear_then_navigate(start_); });
  auto ready = [&] { return asked.wait_for(0s) == std::future_status::ready; };
  EXPECT_FALSE(pump(ready, 300ms));
  EXPECT_EQ(backend_.calls(), Calls{"clear"});
  backend_.finish(tolve::error("disk full"));
  ASSERT_TRUE(pump(ready, 10s));
  EXPECT_TRUE(asked.get().ok());
  EXPECT_EQ(backend_.calls(), (Calls{"clear", "navigate " + start_.href()}));
}

}  // namespace
