#include "shell_app/signin_glue.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "framework/runtime.h"
#include "shell_app/own_page.h"
#include "shell_app/signin_view.h"
#include "shell_signin/signin.h"

namespace tolve::shell_app {
namespace {

// The sign-in commands' bodies run on the run-time's blocking pool, each as one job, and their
// sign-in job runs right there on the same thread. No worker ever waits for a sign-in job, so
// sign-ins that the platform keeps waiting do not hold up the commands that workers answer
// (window control, extra windows).
std::optional<tolve::shell_signin::JobResult> run_here(tolve::shell_signin::BlockingJob job) { return job(); }

const tolve::shell_signin::BlockingRunner kRunHere = run_here;

// Runs `body` on the blocking pool and answers with what it gives once it ends; nothing waits
// for it. A body that ended without a result (it threw, or the pool dropped it) answers
// "worker", as a sign-in job that did.
template <class Body>
void answer_from_blocking_pool(tolve::framework::Responder responder, Body body) {
  auto answer = std::make_shared<tolve::framework::Responder>(std::move(responder));
  tolve::framework::runtime()
      .spawn_blocking([body = std::move(body)]() mutable {
        return std::optional<tolve::shell_signin::CommandResult>(body());
      })
      .then([answer](tolve::Result<std::optional<tolve::shell_signin::CommandResult>> done) {
        if (!done.ok()) return answer->reject(std::string(tolve::shell_signin::kWorker));
        answer->respond(std::move(*done.value()));
      });
}

void mint_or_share(tolve::framework::Invoke& call, bool mint) {
  auto window = call.window();
  if (!window.ok()) return call.reject(window.error());
  auto text = call.arg<std::string>(mint ? "access" : "ticket");
  if (!text.ok()) return call.reject(text.error());
  bool own = is_own_page(call);
  answer_from_blocking_pool(call.take_responder(), [mint, own, text = std::move(text.value())]() mutable {
    return mint ? tolve::shell_signin::tolve_signin_mint(own, std::move(text), kRunHere)
                : tolve::shell_signin::tolve_signin_share(own, std::move(text), kRunHere);
  });
}

void forget_here(tolve::framework::Invoke& call) {
  auto window = call.window();
  if (!window.ok()) return call.reject(window.error());
  bool own = is_own_page(call);
  answer_from_blocking_pool(call.take_responder(), [own, app = call.app(), webview = call.webview()] {
    FrameworkWebView view(app, webview);
    return tolve::shell_signin::tolve_signin_forget_here(own, view, kRunHere);
  });
}

}  // namespace

tolve::Result<void> FrameworkWebView::clear_browsing_data() {
  return webview_.clear_all_browsing_data();
}

tolve::Result<void> FrameworkWebView::clear_then_navigate(const tolve::url::Url& address) {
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
  if (auto code = tolve::shell_signin::run_signin_mode(args)) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(*code);
  }
}

std::string start_signin(const std::string& start_address) {
  if (!tolve::shell_signin::shared_signin_enabled()) {
    tolve::shell_signin::status_line("start: off");
    return start_address;
  }
  auto handoff = tolve::shell_signin::start_handoff(start_address);
  return handoff.ok() ? std::move(handoff.value()) : start_address;
}

void follow_signouts(const tolve::framework::AppHandle& app, const tolve::framework::WindowHandle& main_window,
                     const std::string& start_address) {
  if (!tolve::shell_signin::shared_signin_enabled()) return;
  auto focus_view = std::make_shared<FrameworkWebView>(app, main_window.webview());
  (void)main_window.on_event([focus_view, start_address](const tolve::framework::WindowEvent& event) {
    tolve::shell_signin::recheck_on_focus(event.kind == tolve::framework::WindowEvent::Kind::kFocused, *focus_view,
                                   start_address);
  });
  auto watch_view = std::make_shared<FrameworkWebView>(app, main_window.webview());
  try {
    std::thread(tolve::shell_signin::signout_watch_loop, watch_view, start_address,
                tolve::shell_signin::Sleeper{})
        .detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::exit(1);
  }
}

void signin_state(tolve::framework::Invoke& call) {
  auto window = call.window();
  if (!window.ok()) return call.reject(window.error());
  call.respond(tolve::shell_signin::tolve_signin_state(is_own_page(call)));
}

void signin_mint(tolve::framework::Invoke& call) { mint_or_share(call, true); }

void signin_share(tolve::framework::Invoke& call) { mint_or_share(call, false); }

void signin_forget(tolve::framework::Responder& responder) {
  // Forget uses neither the calling web view nor the matched entries: only the responder
  // goes along.
  answer_from_blocking_pool(std::move(responder),
                            [] { return tolve::shell_signin::tolve_signin_forget(kRunHere); });
}

void signin_forget_here(tolve::framework::Invoke& call) { forget_here(call); }

}  // namespace tolve::shell_app
