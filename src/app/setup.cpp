#include "shell_app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "framework/context.h"
#include "page/offline_install.h"
#include "page/page.h"
#include "shell_app/dispatch.h"
#include "shell_app/signin_glue.h"
#include "shell_core/boot_language.h"
#include "shell_core/script.h"
#include "shell_core/start.h"
#include "tolve/build_config.h"
#include "url/url.h"

namespace shell_app {
namespace {

namespace sc = tolve::shell_core;

[[noreturn]] void stop(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  std::fflush(stderr);
  std::exit(1);
}

bool begins_with_http(std::string_view text) { return text.substr(0, 4) == "http"; }

// Test builds: with TOLVE_TEST_START_HIDDEN set, the main window starts hidden, so that a test
// can see the gate show it. A release build always starts it shown.
bool main_window_starts_shown() {
  if constexpr (tolve::build::kIsTestBuild) return std::getenv("TOLVE_TEST_START_HIDDEN") == nullptr;
  return true;
}

}  // namespace

tolve::Result<void> setup_app(fw::AppHandle& app, std::string window_title,
                              const std::string& start_address) {
  // 1. The update slot, empty until a page starts a download.
  app.manage(UpdateSlotState{});

  // 2. Shared sign-in at start: the hand-off address when it succeeds, else the start address.
  std::string chosen = start_signin(start_address);

  // 3. The main window's first address.
  fw::Address address = fw::Address::local("index.html");
  if (begins_with_http(chosen)) {
    auto parsed = url::parse(chosen);
    if (!parsed.ok()) stop("invalid start address", parsed.error());
    address = fw::Address::external(parsed.value());
  }

  // 4-5. Boot language and the main-window script.
  const fw::Context& context = app.context();
  sc::ShellIdentity identity{context.product_name(), context.publisher(), context.identifier()};
  std::string script = sc::main_window_script(start_address, sc::read_boot_language(identity),
                                              tolve::page::page_script());

  // 6. The main window.
  auto main = app.window_builder("main", address)
                  .title(std::move(window_title))
                  .inner_size(1280, 800)
                  .min_inner_size(480, 360)
                  .maximized(true)
                  .visible(main_window_starts_shown())
                  .init_script(std::move(script))
                  .build();
  if (!main.ok()) return tolve::error(main.error());
  fw::WindowHandle window = main.value();

  // 7. The offline page, for remote start addresses only.
  if (begins_with_http(start_address)) {
    fw::WebViewHandle webview = window.webview();
    (void)webview.run_on_native(
        [webview, heading = sc::window_title(), retry = start_address](fw::NativeWebView) {
          tolve::page::install_offline_page(webview, heading, retry);
        });
  }

  // 8. Following sign-outs done elsewhere.
  follow_signouts(window, start_address);
  return tolve::success();
}

}  // namespace shell_app
