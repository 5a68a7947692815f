// The shell's side of the shared sign-in: the switch, the last-seen sign-out stamp, the
// status lines, the sign-out check and its watcher, the blocking sign-in jobs, the bodies of
// the five sign-in commands, the start-up hand-off and the two command-line modes.
//
// Nothing here needs a display or a web-view framework: the shell hands in
//   - a `WebViewOps` for the web view that the sign-out check or forget-here acts on, and
//   - a `BlockingRunner` that runs a job on its blocking pool and waits for it.
// Failures are returned as values (tolve::Result); the failure texts are the words that the
// page or the caller sees ("no", "worker", "busy", ...). Tokens never reach a status line.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolve/result.h"
#include "url/url.h"

namespace tolve::shell_signin {

// ---- Words -----------------------------------------------------------------------------

// Failure texts of the sign-in commands.
inline constexpr std::string_view kNotOwnPage = "no";
inline constexpr std::string_view kWorker = "worker";
// Outcome words of the jobs and of the start-up hand-off.
inline constexpr std::string_view kBadToken = "bad-token";
inline constexpr std::string_view kBadTicket = "bad-ticket";
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kBadReply = "bad-reply";
inline constexpr std::string_view kNoVault = "no-vault";
inline constexpr std::string_view kNoRecord = "no-record";
inline constexpr std::string_view kOffline = "offline";

// ---- Switch, stamp and status lines ----------------------------------------------------

// True unless TOLVE_SHARED_SIGNIN, trimmed of Unicode white space, is exactly "0". Unset or
// not valid UTF-8: on. Reads the environment at every call.
bool shared_signin_enabled();

// The newest sign-out stamp (Unix ms) that this process has answered or taken as its
// baseline. Written by start_handoff, tolve_signin_forget_here and the sign-out check.
extern std::atomic<std::int64_t> last_seen_signed_out_at;

// Writes "[tolve-signin] " + text + "\n" to the standard error stream in one write.
void status_line(std::string_view text);

// ---- The web view the sign-in code acts on ---------------------------------------------

// The three operations the sign-in code needs from a web view. The shell implements them
// over its framework's web-view handle; every call may come from any thread (the watcher
// thread, a command task's worker, or the event-loop thread for the focus check), and each
// reports success or failure (a window that is gone, an event loop that no longer answers).
class WebViewOps {
 public:
  virtual ~WebViewOps() = default;
  // Clears all browsing data (cookies, storage, caches).
  virtual tolve::Result<void> clear_browsing_data() = 0;
  // Clears all browsing data, then starts a navigation to `address` without waiting for the
  // load. The navigation is asked for only once the clearing has ended, whether or not it
  // succeeded, so that the new page never carries the old cookies. Gives the navigation
  // request's result; on the event loop's thread, which cannot wait for the engine, the
  // navigation follows from the loop when the clearing ends, and the result says whether the
  // clearing started (when it could not, the navigation is asked for at once).
  virtual tolve::Result<void> clear_then_navigate(const tolve::url::Url& address) = 0;
  // The web view's current address (waits for the event loop's answer off its thread).
  virtual tolve::Result<std::string> current_address() = 0;
};

// ---- Sign-out check and watcher --------------------------------------------------------

// One check for a sign-out done elsewhere: when the sign-out stamp of the sign-in directory
// is newer than last_seen_signed_out_at, takes it as seen (exactly once per new stamp, even
// when two checks race), writes its status line, clears the view's browsing data and
// navigates the view to `start_address`. Gives whether the watcher should go on: the
// navigation's success after a detected sign-out, else whether the view still answers with
// its current address.
bool check_signed_out_elsewhere(WebViewOps& view, std::string_view start_address);

inline constexpr std::chrono::milliseconds kWatchPeriod{1500};
using Sleeper = std::function<void(std::chrono::nanoseconds)>;

// The watcher thread's body: sleeps kWatchPeriod, checks, and repeats while the check gives
// true. Owns its captures. `sleep` defaults to std::this_thread::sleep_for.
void signout_watch_loop(std::shared_ptr<WebViewOps> view, std::string start_address,
                        Sleeper sleep = {});

// The main window's event handler: checks once when `focus_gained` is true (the window has
// gained the input focus); every other event (pass false) does nothing.
void recheck_on_focus(bool focus_gained, WebViewOps& view, std::string_view start_address);

// ---- Blocking jobs ---------------------------------------------------------------------

// A job's result: true/false, or the outcome word as the error text.
using JobResult = tolve::Result<bool>;
using BlockingJob = std::function<JobResult()>;

// Runs `job` where blocking work may run and waits for it: the job's result, or std::nullopt
// when the job ended without one (it threw, or the pool dropped it). The shell runs the
// command bodies themselves on its blocking pool, and its runner runs the job right there:
//
//   [](tolve::shell_signin::BlockingJob job) -> std::optional<tolve::shell_signin::JobResult> { return job(); }
//
// (a job that throws is caught by the command body and answers "worker").
using BlockingRunner = std::function<std::optional<JobResult>(BlockingJob)>;

// A BlockingRunner without a pool: runs the job on a thread of its own and waits. For the
// command-line tools and tests.
std::optional<JobResult> run_on_own_thread(BlockingJob job);

// Blocking jobs: each builds its sign-in settings, takes the device lock (mint and adopt only
// after their input passed the emptiness test), does its work, releases the lock, writes its
// one status line and gives its result. They block for up to 3 s on the lock plus the
// platform's time-outs: run them on a blocking pool, never on the event loop.
//   mint_worker:   access token → true (shared record written) or its outcome word
//   adopt_worker:  one-time ticket → true or its outcome word
//   forget_worker: → true (a record was removed), false (none was there) or its word
JobResult mint_worker(std::filesystem::path signin_dir, std::string access);
JobResult adopt_worker(std::filesystem::path signin_dir, std::string ticket);
JobResult forget_worker(std::filesystem::path signin_dir);

// Forgets the shared sign-in through `run`: false at once when the switch is off (no job,
// no status line); else forget_worker's result, or "worker" when it ended without one.
// Runs on the calling task's thread.
JobResult await_blocking_signin(const BlockingRunner& run);

// In test builds only: when TOLVE_TEST_SIGNIN_JOB_FAULT names a job ("mint", "adopt",
// "forget", or "all"), that job throws without writing its status line, so that the
// "worker" answer can be shown: mint and adopt once they hold the device lock (its release
// on unwinding is part of what is shown), forget just before the sign-out operation, which
// takes the lock itself. A release build ignores the variable.
inline constexpr const char* kJobFaultVariable = "TOLVE_TEST_SIGNIN_JOB_FAULT";

// ---- Command bodies --------------------------------------------------------------------
//
// The dispatcher resolves the calling window (its own error when there is none), takes the
// string argument of mint and share (its argument error comes first), computes the own-page
// check, and answers with what these give: a JSON value, or the failure text.

using CommandResult = tolve::Result<nlohmann::json>;

// At once, on the delivering thread: {"signed_in":bool}. Reads the store without the lock.
CommandResult tolve_signin_state(bool is_own_page);
// Blocking (they wait on `run`): called off the event loop, where a wait may last seconds.
CommandResult tolve_signin_mint(bool is_own_page, std::string access, const BlockingRunner& run);
CommandResult tolve_signin_share(bool is_own_page, std::string ticket, const BlockingRunner& run);
CommandResult tolve_signin_forget(const BlockingRunner& run);
// `view` is the calling window's web view: cleared and sent to the panel address after the
// forget succeeded.
CommandResult tolve_signin_forget_here(bool is_own_page, WebViewOps& view,
                                       const BlockingRunner& run);


// ---- Start-up hand-off -----------------------------------------------------------------

// Run by the start-up hook (on its thread, before any window) when the switch is on: sets
// the stamp baseline, and with a usable shared record refreshes it, stores the rotated
// record and gives the hand-off address for a new ticket, whose next path comes from
// `start_address`; otherwise the outcome word ("no-record", "refused", "offline", "busy",
// "no-vault"). Writes exactly one status line. Blocks up to 3 s on the lock plus two requests.
tolve::Result<std::string> start_handoff(std::string_view start_address);

// ---- Command-line modes ----------------------------------------------------------------

enum class SigninMode { kNone, kState, kSignOut };

// Which mode the whole argument list (program path included) asks for: the state switch
// wins over the sign-out switch; each counts only as a whole, exact argument, anywhere.
SigninMode signin_mode_of(const std::vector<std::string>& args);

// Runs the mode that `args` ask for and gives its exit code (0, or 2 after a failed
// sign-out), after its one line has been written; std::nullopt when no mode applies and the
// shell should start normally. Call it first in main(), before anything else.
std::optional<int> run_signin_mode(const std::vector<std::string>& args);
std::optional<int> run_signin_mode(int argc, const char* const* argv);

}  // namespace tolve::shell_signin
