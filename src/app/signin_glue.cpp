#include "shell_app/signin_glue.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "framework/runtime.h"
#include "shell_app/dispatch.h"
#include "shell_app/own_page.h"
#include "shell_app/signin_view.h"
#include "shell_signin/signin.h"

namespace shell_app {
namespace {

using tolve::shell_core::CommandId;

// Sign-in jobs run on the run-time's blocking pool, never on a worker.
std::optional<shell_signin::JobResult> run_blocking(shell_signin::BlockingJob job) {
  auto done = fw::runtime()
                  .spawn_blocking([job = std::move(job)] {
                    return std::optional<shell_signin::JobResult>(job());
                  })
                  .wait();
  if (!done.ok()) return std::nullopt;
  return std::move(done.value());
}

const shell_signin::BlockingRunner kBlockingPool = run_blocking;

void mint_or_share(fw::Invoke& call, bool mint) {
  auto window = call.window();
  if (!window.ok()) return call.reject(window.error());
  auto text = call.arg<std::string>(mint ? "access" : "ticket");
  if (!text.ok()) return call.reject(text.error());
  bool own = is_own_page(call);
  call.respond(mint ? shell_signin::tolve_signin_mint(own, std::move(text.value()), kBlockingPool)
                    : shell_signin::tolve_signin_share(own, std::move(text.value()), kBlockingPool));
}

void forget_here(fw::Invoke& call) {
  auto window = call.window();
  if (!window.ok()) return call.reject(window.error());
  FrameworkWebView view(call.app(), call.webview());
  call.respond(shell_signin::tolve_signin_forget_here(is_own_page(call), view,
                                                      kBlockingPool));
}

}  // namespace

tolve::Result<void> FrameworkWebView::clear_browsing_data() {
  return webview_.clear_all_browsing_data();
}

tolve::Result<void> FrameworkWebView::clear_then_navigate(const url::Url& address) {
  if (!app_.on_loop_thread()) {
    (void)webview_.clear_all_browsing_data();  // waits for the engine
    return webview_.navigate(address);
  }
  // The loop cannot wait for the engine: the clearing's end asks for the navigation.
  auto started = webview_.clear_all_browsing_data(
      [webview = webview_, address](tolve::Result<void>) { (void)webview.navigate(address); });
  return started.ok() ? started : webview_.navigate(address);
}

tolve::Result<std::string> FrameworkWebView::current_address() { return webview_.url(); }

void run_signin_mode_if_asked(const std::vector<std::string>& args) {
  if (auto code = shell_signin::run_signin_mode(args)) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(*code);
  }
}

std::string start_signin(const std::string& start_address) {
  if (!shell_signin::shared_signin_enabled()) {
    shell_signin::status_line("start: off");
    return start_address;
  }
  auto handoff = shell_signin::start_handoff(start_address);
  return handoff.ok() ? std::move(handoff.value()) : start_address;
}

void follow_signouts(const fw::AppHandle& app, const fw::WindowHandle& main_window,
                     const std::string& start_address) {
  if (!shell_signin::shared_signin_enabled()) return;
  auto focus_view = std::make_shared<FrameworkWebView>(app, main_window.webview());
  (void)main_window.on_event([focus_view, start_address](const fw::WindowEvent& event) {
    shell_signin::recheck_on_focus(event.kind == fw::WindowEvent::Kind::kFocused, *focus_view,
                                   start_address);
  });
  auto watch_view = std::make_shared<FrameworkWebView>(app, main_window.webview());
  try {
    std::thread(shell_signin::signout_watch_loop, watch_view, start_address,
                shell_signin::Sleeper{})
        .detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::exit(1);
  }
}

void dispatch_signin_command(CommandId id, fw::Invoke call) {
  switch (id) {
    case CommandId::tolve_signin_state: {
      auto window = call.window();
      if (!window.ok()) return call.reject(window.error());
      call.respond(shell_signin::tolve_signin_state(is_own_page(call)));
      return;
    }
    case CommandId::tolve_signin_mint:
      return start_task(std::move(call), [](fw::Invoke& c) { mint_or_share(c, true); });
    case CommandId::tolve_signin_share:
      return start_task(std::move(call), [](fw::Invoke& c) { mint_or_share(c, false); });
    case CommandId::tolve_signin_forget: {
      // Forget uses neither the calling web view nor the matched entries: the task keeps only
      // the responder.
      auto responder = std::make_shared<fw::Responder>(call.take_responder());
      fw::runtime().spawn([responder] {
        responder->respond(shell_signin::tolve_signin_forget(kBlockingPool));
      });
      return;
    }
    case CommandId::tolve_signin_forget_here:
      return start_task(std::move(call), forget_here);
    default:
      return;
  }
}

}  // namespace shell_app
