// A back-end without a window system for tests of the engine-neutral core: every call
// succeeds, and what the core asked of it is recorded (unless `record` is off, as in a long
// fuzzing run). Its methods run on the loop thread; read the records after the call returned.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app_core.h"

namespace fw_test {

class FakeBackend : public tolve::framework::detail::Backend {
 public:
  bool record = true;

  std::vector<std::pair<std::uint64_t, tolve::framework::WindowSpec>> created;
  std::vector<std::pair<std::uint64_t, tolve::framework::detail::WindowOp>> ops;
  std::vector<std::pair<std::uint64_t, std::pair<int, int>>> inner_sizes;
  std::vector<tolve::framework::WindowEventHandler> handlers;
  std::vector<std::pair<std::uint64_t, std::string>> evals;
  int quits = 0;

  std::string local_origin() const override { return "app://localhost"; }
  tolve::Result<void> create_window(std::uint64_t id, const tolve::framework::WindowSpec& spec) override {
    if (record) created.emplace_back(id, spec);
    return tolve::success();
  }
  tolve::Result<void> window_op(std::uint64_t id, tolve::framework::detail::WindowOp op) override {
    if (record) ops.emplace_back(id, op);
    return tolve::success();
  }
  tolve::Result<void> set_title(std::uint64_t, const std::string&) override { return tolve::success(); }
  tolve::Result<void> set_inner_size(std::uint64_t id, int w, int h) override {
    if (record) inner_sizes.emplace_back(id, std::make_pair(w, h));
    return tolve::success();
  }
  tolve::Result<tolve::framework::WindowState> window_state(std::uint64_t) override { return tolve::framework::WindowState{}; }
  tolve::Result<void> add_window_handler(std::uint64_t, tolve::framework::WindowEventHandler h) override {
    if (record) handlers.push_back(std::move(h));
    return tolve::success();
  }
  tolve::Result<std::string> webview_url(std::uint64_t id) override { return "page-" + std::to_string(id); }
  tolve::Result<void> navigate(std::uint64_t, const std::string&) override { return tolve::success(); }
  tolve::Result<void> navigate_to_string(std::uint64_t, const std::string&) override { return tolve::success(); }
  tolve::Result<void> clear_browsing_data(std::uint64_t,
                                          std::function<void(tolve::Result<void>)> done) override {
    done(tolve::success());
    return tolve::success();
  }
  tolve::Result<void> eval(std::uint64_t id, const std::string& js) override {
    if (record) evals.emplace_back(id, js);
    return tolve::success();
  }
  tolve::Result<void> set_builtin_error_page(std::uint64_t, bool) override { return tolve::success(); }
  tolve::Result<void> add_navigation_handler(std::uint64_t, tolve::framework::NavigationHandler) override {
    return tolve::success();
  }
  tolve::Result<tolve::framework::NativeWebView> native(std::uint64_t id) override {
    // Stand-in natives (tests of the built-in sets) read the id back from the pointers.
    return tolve::framework::NativeWebView{reinterpret_cast<void*>(id), reinterpret_cast<void*>(id)};
  }
  void quit() override { quits++; }
};

}  // namespace fw_test
