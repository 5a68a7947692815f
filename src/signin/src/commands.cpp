// The bodies of the five sign-in commands. The dispatcher has already resolved the calling
// window, taken the string argument and computed the own-page check; what is left is the
// order in which a call may act: own page, then the switch, then the job.
#include "jobs_internal.h"
#include "shared_signin/shared_signin.h"
#include "shell_signin/signin.h"
#include "shell_core/start.h"
#include "tolve/build_config.h"

namespace tolve::shell_signin {
namespace ss = tolve::shared_signin;
namespace {

CommandResult fail(std::string_view word) { return tolve::error(std::string(word)); }

CommandResult answer(const JobResult& r) {
  if (!r.ok()) return tolve::error(r.error());
  return nlohmann::json(r.value());
}

CommandResult answer(const std::optional<JobResult>& r) {
  if (!r) return fail(kWorker);
  return answer(*r);
}

}  // namespace

CommandResult tolve_signin_state(bool is_own_page) {
  if (!is_own_page) return fail(kNotOwnPage);
  bool signed_in = false;
  // A read for display: no lock, nothing written, and a store error reads as signed out.
  if (shared_signin_enabled()) signed_in = ss::load_shared_record(ss::signin_settings()).found();
  return nlohmann::json{{"signed_in", signed_in}};
}

CommandResult tolve_signin_mint(bool is_own_page, std::string access, const BlockingRunner& run) {
  if (!is_own_page) return fail(kNotOwnPage);
  if (!shared_signin_enabled()) return nlohmann::json(false);
  return answer(run_job(run, [dir = ss::signin_dir(), access = std::move(access)]() mutable {
    return mint_worker(std::move(dir), std::move(access));
  }));
}

CommandResult tolve_signin_share(bool is_own_page, std::string ticket, const BlockingRunner& run) {
  if (!is_own_page) return fail(kNotOwnPage);
  if (!shared_signin_enabled()) return nlohmann::json(false);
  return answer(run_job(run, [dir = ss::signin_dir(), ticket = std::move(ticket)]() mutable {
    return adopt_worker(std::move(dir), std::move(ticket));
  }));
}

CommandResult tolve_signin_forget(const BlockingRunner& run) {
  return answer(await_blocking_signin(run));
}

CommandResult tolve_signin_forget_here(bool is_own_page, WebViewOps& view,
                                       const BlockingRunner& run) {
  if (!is_own_page) return fail(kNotOwnPage);
  JobResult r = await_blocking_signin(run);
  if (!r.ok()) return tolve::error(r.error());
  // The forget has just advanced the stamp: take it as seen, so that this process's own
  // watcher does not answer this sign-out a second time.
  last_seen_signed_out_at.exchange(ss::read_signed_out_at(ss::signin_dir()));
  status_line("forget: this app clears its cookies now");
  // The panel loads once the clearing has ended; neither failure changes the page's answer.
  if (auto panel = tolve::url::parse(tolve::shell_core::panel_address()); panel.ok()) {
    (void)view.clear_then_navigate(*panel);
  } else {
    (void)view.clear_browsing_data();
  }
  return nlohmann::json(r.value());
}

}  // namespace tolve::shell_signin
