#include "shell_app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "framework/context.h"
#include "page/offline_install.h"
#include "page/page.h"
#include "shell_app/dispatch.h"
#include "shell_app/signin_glue.h"
#include "shell_core/boot_language.h"
#include "shell_core/script.h"
#include "shell_core/start.h"
#include "shell_core/startup_trace.h"
#include "shell_signin/signin.h"
#include "tolve/build_config.h"
#include "url/url.h"

namespace tolve::shell_app {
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

// The main window's first address: the chosen address when it is a remote one, else the
// local page.
tolve::framework::Address first_address(const std::string& chosen) {
  if (!begins_with_http(chosen)) return tolve::framework::Address::local("index.html");
  auto parsed = tolve::url::parse(chosen);
  if (!parsed.ok()) stop("invalid start address", parsed.error());
  return tolve::framework::Address::external(parsed.value());
}

// The start-up hand-off runs on a thread of its own while the event-loop thread builds the
// main window (and the engine starts its processes): the one of the two that ends last sends
// the window to its first address.
struct HandoffMeeting {
  std::mutex mu;
  std::condition_variable ended_cv;
  std::optional<std::string> chosen;       // the hand-off's result, once it has ended
  std::optional<tolve::framework::WindowHandle> window;  // the main window, once it is built
};

// On the event-loop thread, after the hand-off: the window shows, opens its first address and
// follows sign-outs from now on (the hand-off has set their baseline).
void open_main_window(const tolve::framework::AppHandle& app, const tolve::framework::WindowHandle& window,
                      const std::string& chosen, const std::string& start_address) {
  tolve::framework::Address address = first_address(chosen);
  if (main_window_starts_shown()) {
    (void)window.show();
    (void)window.set_focus();
  }
  sc::startup_mark("navigate");
  (void)window.webview().navigate(address);
  follow_signouts(app, window, start_address);
}

}  // namespace

tolve::Result<void> setup_app(tolve::framework::AppHandle& app, std::string window_title,
                              const std::string& start_address) {
  sc::startup_mark("hook");
  // The update slot, empty until a page starts a download.
  app.manage(UpdateSlotState{});

  // The shared sign-in at start gives the main window's first address: the hand-off address
  // when it succeeds, else the start address. With the switch on it runs beside the window's
  // build; without a thread for it, before the build.
  std::shared_ptr<HandoffMeeting> meeting;
  std::optional<std::string> chosen;
  if (tolve::shell_signin::shared_signin_enabled()) {
    meeting = std::make_shared<HandoffMeeting>();
    try {
      std::thread([app, meeting, start_address] {
        std::string result = start_signin(start_address);
        std::optional<tolve::framework::WindowHandle> window;
        {
          std::lock_guard<std::mutex> hold(meeting->mu);
          meeting->chosen = result;
          window = meeting->window;
        }
        meeting->ended_cv.notify_all();
        if (!window) return;  // the event-loop thread opens it when the build is done
        (void)window->webview().run_on_native(
            [app, window = *window, result, start_address](tolve::framework::NativeWebView) {
              open_main_window(app, window, result, start_address);
            });
      }).detach();
    } catch (const std::system_error&) {
      meeting.reset();
    }
  }
  if (!meeting) chosen = start_signin(start_address);
  // A start address that is not an absolute URL stops the program before any window exists.
  std::optional<tolve::framework::Address> address;
  if (chosen) address = first_address(*chosen);

  // Boot language and the main-window script.
  sc::startup_mark("boot-language-start");
  const tolve::framework::Context& context = app.context();
  sc::ShellIdentity identity{context.product_name(), context.publisher(), context.identifier()};
  std::string script = sc::main_window_script(start_address, sc::read_boot_language(identity),
                                              tolve::page::page_script());
  sc::startup_mark("boot-language");

  // The main window. While the hand-off runs it is built hidden and empty, its engine already
  // starting; it shows and opens its first address when the hand-off has ended.
  sc::startup_mark("window-start");
  auto main = app.window_builder("main", address ? *address : tolve::framework::Address::none())
                  .title(std::move(window_title))
                  .inner_size(1280, 800)
                  .min_inner_size(480, 360)
                  .maximized(true)
                  .visible(address.has_value() && main_window_starts_shown())
                  .init_script(std::move(script))
                  .build();
  if (!main.ok()) {
    // The hook ends with the build's error once the hand-off has ended (its status line and
    // its work on the stored record are done as when it ran first).
    if (meeting) {
      std::unique_lock<std::mutex> hold(meeting->mu);
      meeting->ended_cv.wait(hold, [&] { return meeting->chosen.has_value(); });
    }
    return tolve::error(main.error());
  }
  tolve::framework::WindowHandle window = main.value();
  sc::startup_mark("window");

  // The offline page, for remote start addresses only.
  if (begins_with_http(start_address)) {
    tolve::framework::WebViewHandle webview = window.webview();
    (void)webview.run_on_native(
        [webview, heading = sc::window_title(), retry = start_address](tolve::framework::NativeWebView) {
          tolve::page::install_offline_page(webview, heading, retry);
        });
  }

  if (!meeting) {
    // Following sign-outs done elsewhere.
    follow_signouts(app, window, start_address);
    return tolve::success();
  }
  std::unique_lock<std::mutex> hold(meeting->mu);
  meeting->window = window;
  if (!meeting->chosen) return tolve::success();  // the hand-off's thread opens the window
  const std::string result = *meeting->chosen;
  hold.unlock();
  open_main_window(app, window, result, start_address);
  return tolve::success();
}

}  // namespace tolve::shell_app
