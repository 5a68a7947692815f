// The blocking sign-in jobs. Each one works on the shared record only while it holds the
// device lock, which serialises that work across every process of the maker's desktop
// applications, and writes its one status line after the lock is gone.
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

#include "jobs_internal.h"
#include "shared_signin/shared_signin.h"
#include "shell_signin/signin.h"
#include "tolve/build_config.h"

namespace tolve::shell_signin {
namespace ss = tolve::shared_signin;
namespace {

JobResult fail(std::string_view word) { return tolve::error(std::string(word)); }

// Test builds: throw inside the named job (see kJobFaultVariable). Release builds never do.
void maybe_fault(std::string_view job) {
  if constexpr (tolve::build::kIsTestBuild) {
    const char* v = std::getenv(kJobFaultVariable);
    if (v != nullptr && (job == v || std::string_view(v) == "all"))
      throw std::runtime_error("injected sign-in job fault");
  }
}

bool blank(std::string_view s) {
  // The page's text comes from JSON and so is valid UTF-8; anything else is not blank.
  return ss::is_valid_utf8(s) && ss::trim_unicode_whitespace(s).empty();
}

// What mint and adopt share once they hold a ticket: redeem it and store the new session's
// user id and refresh token as the shared record, the job's only write.
JobResult redeem_and_store(ss::SigninSettings& settings, std::string_view ticket) {
  auto session = ss::redeem_ticket(settings.client, ticket);
  if (!session) return fail(ss::reply_class_word(session.failure()));
  auto record = ss::SharedRecord::create(session->user_id, session->refresh_token);
  if (!record) return fail(kNoVault);
  if (!ss::store_record(*settings.store, settings.ids, record->to_json())) return fail(kNoVault);
  return true;
}

// Mint and adopt; the lock is released when this returns, before the status line.
JobResult mint_or_adopt(bool mint, std::filesystem::path dir, const std::string& input) {
  ss::SigninSettings settings = ss::signin_settings(std::move(dir));
  if (blank(input)) return fail(mint ? kBadToken : kBadTicket);  // no lock, no request
  auto lock = ss::acquire_device_lock(settings.dir, settings.lock_timeout);
  if (!lock) return fail(kBusy);
  maybe_fault(mint ? "mint" : "adopt");
  if (!mint) return redeem_and_store(settings, input);  // the ticket as received, untrimmed
  auto ticket = ss::request_ticket(settings.client, input);  // the token as received
  if (!ticket) return fail(ss::reply_class_word(ticket.failure()));
  return redeem_and_store(settings, *ticket);
}

JobResult forget(std::filesystem::path dir) {
  ss::SigninSettings settings = ss::signin_settings(std::move(dir));
  maybe_fault("forget");  // the sign-out takes the lock itself, so the seam throws before it
  auto removed = ss::forget_shared_signin(settings);
  if (!removed) return tolve::error(removed.failure().word());
  return *removed;
}

std::string line_for(std::string_view job, const JobResult& r, std::string_view ok_text) {
  std::string line(job);
  line += ": ";
  line += r.ok() ? std::string(ok_text) : r.error();
  return line;
}

}  // namespace

JobResult mint_worker(std::filesystem::path signin_dir, std::string access) {
  JobResult r = mint_or_adopt(true, std::move(signin_dir), access);
  status_line(line_for("mint", r, "shared record written"));
  return r;
}

JobResult adopt_worker(std::filesystem::path signin_dir, std::string ticket) {
  JobResult r = mint_or_adopt(false, std::move(signin_dir), ticket);
  status_line(line_for("adopt", r, "shared record written"));
  return r;
}

JobResult forget_worker(std::filesystem::path signin_dir) {
  JobResult r = forget(std::move(signin_dir));
  status_line(line_for("forget", r, r.ok() && *r ? "record removed" : "no record"));
  return r;
}

std::optional<JobResult> run_job(const BlockingRunner& run, BlockingJob job) {
  try {
    return run(std::move(job));
  } catch (...) {
    return std::nullopt;  // a runner that fails is a job that ended without a result
  }
}

JobResult await_blocking_signin(const BlockingRunner& run) {
  if (!shared_signin_enabled()) return false;
  auto r = run_job(run, [dir = ss::signin_dir()]() mutable { return forget_worker(std::move(dir)); });
  if (!r) return fail(kWorker);
  return std::move(*r);
}

std::optional<JobResult> run_on_own_thread(BlockingJob job) {
  std::optional<JobResult> result;
  std::thread([&result, &job] {
    try {
      result = job();
    } catch (...) {
      result.reset();
    }
  }).join();
  return result;
}

}  // namespace tolve::shell_signin
