// End-to-end support: the real shell program of the test build, run as a child process against
// the fake platform, on the private display and keyring that the harness gives the test.
//
// Run such tests inside `isolate keyring display NEEDS_TLS` (tests/harness/harness.cmake).
//
//   tolve::test::FakePlatform platform(tolve::e2e::platform_options());
//   ASSERT_TRUE(platform.start()) << platform.start_error();
//   tolve::e2e::Pages pages(platform);
//   tolve::e2e::Shell shell({.args = {tolve::e2e::agent_address("main")}});
//   ASSERT_TRUE(shell.start().ok());
//   auto load = pages.wait_load("main", 20s);            // the agent page reported its load
//   auto answer = pages.invoke("main", "tolve_app_ready");  // {ok, value | error}
//
// Agent pages. The support's pages folder (served after the test's own folders) holds an agent
// page at /app/e2e/agent (on any host) and at the panel address's path /app/pellory. On every
// load it reports {"event":"load","agent":A,"href":..,"panel_url":window.__VX_PANEL_URL,
// "boot_lang":window.__VX_BOOT_LANG,"has_bridge":bool,"title":..}; A is the query parameter
// `agent` of its address, "main" without one. It then polls its own origin's
// /__e2e/step/A for steps that the test queues (one-shot scripted rules of the fake platform)
// and reports each step's result {"event":"result","agent":A,"id":N,"ok":bool,"value"|"error"}.
// A step is an IPC call (window.__SHELL__.core.invoke) or a script body run as an async
// function. Queue steps only once the agent's page has reported its load: a step fetched by a
// page that is just being replaced is lost.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shared_signin/record.h"
#include "test_support/fake_platform.h"
#include "test_support/process.h"
#include "test_support/temp.h"
#include "tolve/result.h"

namespace tolve::e2e {

// The private folders of one run under `root` (HOME and the XDG folders below root/home, made
// here) and the fixed locale, accessibility and settings variables that every window process of
// the tests and benchmarks gets.
std::map<std::string, std::optional<std::string>> private_folders(const std::filesystem::path& root);

using json = nlohmann::json;
using std::chrono::milliseconds;

// ---- Addresses and files of the test build -------------------------------------------------

std::filesystem::path shell_binary();      // the test build's tolve_pellory
std::filesystem::path support_pages_dir();  // the agent pages
std::string platform_origin();             // https://app.tolve.test, and its port if it names one
std::string panel_address();               // platform origin + /app/pellory?standalone=1&sv=1.0.0.13
// https://HOST/app/e2e/agent?agent=AGENT, then "&" + extra_query when given; without a host, on
// the platform's own origin (the hand-off sends a page there).
std::string agent_address(std::string_view agent, std::string_view extra_query = {},
                          std::string_view host = {});
// "[tolve-signin] " + text: a status line of the shell.
std::string signin_line(std::string_view text);

// ---- The fake platform ---------------------------------------------------------------------

// Options that serve `pages` first and the support's agent pages after them.
test::FakePlatformOptions platform_options(std::vector<std::string> pages = {});

// Reports of the pages and the steps queued for agent pages.
struct CallResult {
  bool ok = false;     // the promise resolved (value) or the step's script returned
  json value;          // the resolved value
  json error;          // the rejection: the error text itself for command errors
  bool answered = false;  // false: no result arrived within the time-out
  // The rejection as text ("" when it resolved or the rejection was no string).
  std::string error_text() const { return error.is_string() ? error.get<std::string>() : ""; }
};

class Pages {
 public:
  explicit Pages(test::FakePlatform& platform) : platform_(platform) {}

  // All reports so far whose body is JSON, oldest first; each gets "_seq" (its number).
  std::vector<json> reports();
  // The number of the newest report so far (0: none): pass it as `after` to wait for later ones.
  long last_seq();
  // The first report after `after` that `match` accepts, waiting up to `timeout`.
  std::optional<json> wait_for(const std::function<bool(const json&)>& match, milliseconds timeout,
                               long after = 0);
  // The first load report of `agent` after `after`.
  std::optional<json> wait_load(std::string_view agent, milliseconds timeout, long after = 0);

  // Queues an IPC call for the agent's page and waits for its result.
  CallResult invoke(std::string_view agent, std::string_view command, json args = json::object(),
                    milliseconds timeout = std::chrono::seconds(20));
  // Queues a script body (run as the body of an async function; `return` gives the value).
  CallResult eval(std::string_view agent, std::string_view body,
                  milliseconds timeout = std::chrono::seconds(20));
  // Queues a step without waiting; the result comes as a report with this id.
  long queue(std::string_view agent, json step);
  std::optional<json> wait_result(long id, milliseconds timeout);

 private:
  CallResult run(std::string_view agent, json step, milliseconds timeout);
  test::FakePlatform& platform_;
  long next_id_ = 1;
};

// The first request to `path` after request number `after_seq` (RecordedRequest::seq), up to
// `timeout`.
std::optional<test::RecordedRequest> wait_request(test::FakePlatform& platform,
                                                  const std::string& path, milliseconds timeout,
                                                  long after_seq = 0);
// The value of one cookie in a recorded request's Cookie header, if it has it.
std::optional<std::string> cookie_of(const test::RecordedRequest& request, std::string_view name);

// ---- The shell program ---------------------------------------------------------------------

struct ShellOptions {
  // Arguments after the program path (the first may be a start address).
  std::vector<std::string> args;
  // Variables set (value) or removed (nullopt) on top of the test's environment and the
  // private folders below, e.g. {"TOLVE_SHARED_SIGNIN", "0"}.
  std::map<std::string, std::optional<std::string>> env;
  // The sign-in directory (TOLVE_SIGNIN_DIR). Empty: a private one of this shell. Give two
  // shells the same folder to let them share the sign-in.
  std::filesystem::path signin_dir;
};

// One run of the shell program. Each Shell has its own HOME and XDG folders (the web views'
// data lives there, under the identifier), so cookies never pass between shells or tests.
// The shell runs in its own process group, which stop() and the destructor end.
class Shell {
 public:
  explicit Shell(ShellOptions options = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  Result<void> start();
  pid_t pid() const { return pid_; }
  bool running();
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& signin_dir() const { return signin_dir_; }
  // The environment the shell was started with (the private folders and the options' env).
  const std::map<std::string, std::optional<std::string>>& environment() const { return env_; }

  // Lines of the standard error stream so far (without line feeds).
  std::vector<std::string> stderr_lines() const;
  std::string stderr_text() const;  // all of it, for failure messages
  std::vector<std::string> stdout_lines() const;
  // Waits for a standard-error line equal to `line` (after the first `skip` lines); true when
  // it came.
  bool wait_for_line(std::string_view line, milliseconds timeout, std::size_t skip = 0);
  // Waits for a standard-error line that begins with `prefix`; gives it.
  std::optional<std::string> wait_for_line_starting(std::string_view prefix, milliseconds timeout,
                                                    std::size_t skip = 0);
  // How many standard-error lines equal `line` / begin with `prefix`.
  std::size_t count_lines(std::string_view line) const;
  std::size_t count_lines_starting(std::string_view prefix) const;
  std::size_t line_count() const;

  // Ends the shell: SIGTERM to its process group, SIGKILL after `grace`. Gives how it ended
  // (exit_code, or signal). Further calls give the same.
  test::ProcessResult stop(milliseconds grace = std::chrono::seconds(5));
  // Waits for the shell to end by itself (killed after `timeout`).
  test::ProcessResult wait(milliseconds timeout);

 private:
  void reader();
  bool wait_until(const std::function<bool()>& pred, milliseconds timeout);
  void reap(bool block);

  ShellOptions options_;
  std::unique_ptr<test::TempDir> dir_;
  std::filesystem::path home_;
  std::filesystem::path signin_dir_;
  std::map<std::string, std::optional<std::string>> env_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> err_lines_;
  std::vector<std::string> out_lines_;
  std::string err_partial_;
  std::string out_partial_;
  bool ended_ = false;
  test::ProcessResult result_;
};

// Runs the shell program with `args` to its end (a command-line mode), with the sign-in
// directory `signin_dir` and a private HOME; `env` on top.
test::ProcessResult run_shell_mode(const std::vector<std::string>& args,
                                   const std::filesystem::path& signin_dir,
                                   std::map<std::string, std::optional<std::string>> env = {},
                                   milliseconds timeout = std::chrono::seconds(20));

// ---- The shared record, the stamp and the lock, as another process would use them -----------

// Stores a record of the pair in the session's credential store (the keyring of with-keyring).
Result<void> store_shared_record(std::string_view user_id, std::string_view refresh_token);
// Stores any text as the record's secret.
Result<void> store_shared_text(std::string_view text);
// The stored record when there is a valid one.
std::optional<tolve::shared_signin::SharedRecord> read_shared_record();
// The stored secret, whatever it holds; nothing when there is none (or the store failed).
std::optional<std::string> read_shared_text();
Result<void> delete_shared_record();

// Writes the sign-out stamp of `dir` as a sign-out in another application does: the greater of
// now and the old stamp + 1. Gives the new value.
std::int64_t advance_signout_stamp(const std::filesystem::path& dir);
std::int64_t read_signout_stamp(const std::filesystem::path& dir);

// Another process that holds the device lock of a sign-in directory until it is destroyed
// (or `for_at_most` has passed).
class LockHolder {
 public:
  static Result<std::unique_ptr<LockHolder>> hold(const std::filesystem::path& signin_dir,
                                                  std::chrono::seconds for_at_most =
                                                      std::chrono::seconds(60));
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // Lets go of the lock now (the child removes the lock file and ends).
  void release();

 private:
  explicit LockHolder(test::Child child) : child_(std::move(child)) {}
  std::optional<test::Child> child_;
};

// ---- Programs on PATH -----------------------------------------------------------------------

// A folder of stand-in programs for the shell's PATH.
class FakeBin {
 public:
  FakeBin();
  // Writes an executable shell script `name` with `body` (after "#!/bin/sh\n").
  void add(const std::string& name, const std::string& body);
  const std::filesystem::path& path() const { return dir_.path(); }
  // This folder, then the test's own PATH.
  std::string path_value() const;

 private:
  test::TempDir dir_;
};

// ---- Windows on the private display ----------------------------------------------------------

struct WindowInfo {
  unsigned long id = 0;    // the X window of the client (not the window manager's frame)
  std::string title;       // _NET_WM_NAME
  bool viewable = false;   // mapped and shown
  bool maximized = false;  // both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
  bool fullscreen = false;
  int width = 0;           // the client window's size: the window's inner size at scale 1
  int height = 0;
  int min_width = 0;       // WM_NORMAL_HINTS minimum size (0 when none)
  int min_height = 0;
};

// The top-level windows of process `pid` that the window manager lists (_NET_CLIENT_LIST).
std::vector<WindowInfo> windows_of(pid_t pid);
std::optional<WindowInfo> window_info(unsigned long id);
// Waits until a window of `pid` satisfies `match`.
std::optional<WindowInfo> wait_window(pid_t pid, const std::function<bool(const WindowInfo&)>& match,
                                      milliseconds timeout);
// Waits until window `id` satisfies `match`; gives its last state either way.
std::optional<WindowInfo> wait_window_state(unsigned long id,
                                            const std::function<bool(const WindowInfo&)>& match,
                                            milliseconds timeout);
// Asks the window manager to take the window out of its maximized state.
bool unmaximize(unsigned long id);
// Asks the window manager for a new client size (it keeps the window's minimum size).
bool request_size(unsigned long id, int width, int height);

// The processes of one shell run: its own and the web engine's, which share its private HOME.
std::vector<pid_t> processes_with_home(const std::filesystem::path& home);
// The sum, in KiB, of the field `field` ("Pss:", "VmRSS:") of /proc/PID/`file` ("smaps_rollup",
// "status") over `pids`; a process that has gone counts as 0.
long proc_kib(const std::vector<pid_t>& pids, const std::string& file, std::string_view field);

// Polls `pred` every 50 ms until it holds or `timeout` passed; gives the last answer.
bool eventually(const std::function<bool()>& pred, milliseconds timeout);

}  // namespace tolve::e2e
