// The sign-in code's view of one web view of the framework: the operations that the sign-out
// check and forget-here ask of the window they reset.
#pragma once
#include <string>

#include "framework/handles.h"
#include "shell_signin/signin.h"

namespace tolve::shell_app {

class FrameworkWebView final : public tolve::shell_signin::WebViewOps {
 public:
  FrameworkWebView(tolve::framework::AppHandle app, tolve::framework::WebViewHandle webview)
      : app_(std::move(app)), webview_(std::move(webview)) {}
  tolve::Result<void> clear_browsing_data() override;
  // Off the loop thread: waits for the clearing, then asks for the navigation. On the loop
  // thread: starts the clearing, whose end asks for the navigation.
  tolve::Result<void> clear_then_navigate(const tolve::url::Url& address) override;
  tolve::Result<std::string> current_address() override;

 private:
  tolve::framework::AppHandle app_;
  tolve::framework::WebViewHandle webview_;
};

}  // namespace tolve::shell_app
