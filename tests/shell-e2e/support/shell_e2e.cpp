/*
 * Drives a real shell process in end-to-end tests and observes it from outside: its output lines,
 * its HTTP traffic with a fake platform, its X11 windows and its /proc entries. Shell starts the
 * program in private folders, and a reader thread collects its output under one mutex while test
 * threads wait on a condition variable. Pages steers a web page by scripting replies to the page's
 * step requests, then matches the reports that come back by id. State outside those two is polled
 * through eventually(). Helpers for the shared sign-in record, stamp and device lock let a test
 * play the part of another application.
 */
#include "shell_e2e.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shared_signin/directory.h"
#include "shared_signin/store.h"
#include "tolve/build_config.h"

extern char** environ;

namespace tolve::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A text shorter than the prefix yields a shorter substr, so the comparison is simply false; an
// empty prefix matches every text.
bool begins_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}



// Reads cut output at arbitrary points, so the unfinished tail is carried in `partial` to the next
// call. With partial "ab" and data "c\nde", the line "abc" is pushed and "de" stays behind. The
// newline itself is dropped.
void split_lines(std::string& partial, std::vector<std::string>& lines, const char* data,
                 std::size_t n) {
  partial.append(data, n);
  std::size_t start = 0;
  for (std::size_t nl; (nl = partial.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(partial.substr(start, nl - start));
  }
  partial.erase(0, start);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

// The private folders of one shell run under `root`.
std::map<std::string, std::optional<std::string>> private_folders(const std::filesystem::path& root) {
  // The folders are made here, before the map is returned, so they exist by the time a process is
  // started with these variables.
  const std::filesystem::path home = root / "home";
  for (const char* sub : {"data", "cache", "config", "state"}) {
    std::filesystem::create_directories(home / sub);
  }
  return {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_STATE_HOME", (home / "state").string()},
      // A fixed, plain locale: the window title and the engine's language do not depend on
      // the machine.
      {"LANG", "C.UTF-8"},
      {"LC_ALL", std::nullopt},
      {"LC_MESSAGES", std::nullopt},
      {"LANGUAGE", std::nullopt},
      // No accessibility bus exists on the private display; settings stay in memory.
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
      {"GSETTINGS_BACKEND", "memory"},
  };
}

// ---- Addresses -------------------------------------------------------------------------------

std::filesystem::path shell_binary() { return TOLVE_E2E_SHELL_BINARY; }
std::filesystem::path support_pages_dir() { return TOLVE_E2E_PAGES_DIR; }
std::string platform_origin() { return std::string(tolve::build::kPlatformOrigin); }
std::string panel_address() { return platform_origin() + "/app/pellory?standalone=1&sv=1.0.0.13"; }

// Builds the query by plain joining, without escaping: the agent "a" with the extra query "x=1"
// ends in "?agent=a&x=1". Callers must pass text that is already fit for a URL. An empty host
// means the built-in platform origin; a given one is always reached by https.
std::string agent_address(std::string_view agent, std::string_view extra_query,
                          std::string_view host) {
  std::string out = (host.empty() ? platform_origin() : "https://" + std::string(host)) +
                    "/app/e2e/agent?agent=" + std::string(agent);
  if (!extra_query.empty()) out += "&" + std::string(extra_query);
  return out;
}

std::string signin_line(std::string_view text) { return "[tolve-signin] " + std::string(text); }

// The support pages go in after the caller's own folders, so the caller's order is kept.
test::FakePlatformOptions platform_options(std::vector<std::string> pages) {
  test::FakePlatformOptions options;
  options.pages = std::move(pages);
  options.pages.push_back(support_pages_dir().string());
  return options;
}

// Polls in the calling thread, so `pred` may run many times and its own running time is not cut
// short by the timeout.
bool eventually(const std::function<bool()>& pred, milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last look after the deadline: a zero timeout still tests the condition once, and a change
  // during the final sleep is not missed.
  return pred();
}

// ---- Pages -----------------------------------------------------------------------------------

std::vector<json> Pages::reports() {
  // Bodies are parsed without exceptions, and those that are not JSON objects are skipped. `_seq`
  // is written by this side from the platform's own numbering, replacing a field of that name in
  // the body, so waiters can order reports by it.
  std::vector<json> out;
  for (const test::Report& r : platform_.reports()) {
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) continue;
    body["_seq"] = r.seq;
    out.push_back(std::move(body));
  }
  return out;
}

// Take this before an action and pass it as `after` to a wait: reports are compared with a strict
// "greater than", so those already present are ignored. Without reports it is 0.
long Pages::last_seq() {
  long seq = 0;
  for (const test::Report& r : platform_.reports()) seq = std::max(seq, r.seq);
  return seq;
}

// Fetches and parses the full report list on each poll and returns the earliest entry in that list
// which is newer than `after` and matches. Nothing is consumed, so a second call with the same
// arguments can return the same report.
std::optional<json> Pages::wait_for(const std::function<bool(const json&)>& match,
                                    milliseconds timeout, long after) {
  std::optional<json> found;
  eventually(
      [&] {
        for (json& r : reports()) {
          if (r["_seq"].get<long>() > after && match(r)) {
            found = std::move(r);
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::optional<json> Pages::wait_load(std::string_view agent, milliseconds timeout, long after) {
  return wait_for(
      [&](const json& r) { return r.value("event", "") == "load" && r.value("agent", "") == agent; },
      timeout, after);
}

// Gives the step a fresh id and scripts it as a single reply to a GET on the agent's own step
// path. The page under that agent name has to fetch the path to receive the step. The id is the
// sole link between the step and its later result report.
long Pages::queue(std::string_view agent, json step) {
  const long id = next_id_++;
  step["id"] = id;
  // `times` 1 keeps a step from being handed out again on the next fetch, and `no-store` keeps the
  // web engine from answering that fetch out of its cache.
  json rule = {{"method", "GET"},
               {"path", "/__e2e/step/" + std::string(agent)},
               {"times", 1},
               {"reply", {{"json", step}, {"headers", {{"Cache-Control", "no-store"}}}}}};
  (void)platform_.script_json(rule.dump());
  return id;
}

// No `after` is needed here: ids from next_id_ are not repeated within this object, so an older
// report cannot be mistaken for this step's result.
std::optional<json> Pages::wait_result(long id, milliseconds timeout) {
  return wait_for(
      [&](const json& r) {
        return r.value("event", "") == "result" && r.contains("id") && r["id"] == id;
      },
      timeout);
}

// Queues a step and blocks for its result. Two failures stay distinct: `answered` false means no
// report came in time, while `answered` true with `ok` false means the page ran the step and
// reported a failure, with `error` filled if it sent one.
CallResult Pages::run(std::string_view agent, json step, milliseconds timeout) {
  CallResult out;
  auto r = wait_result(queue(agent, std::move(step)), timeout);
  if (!r) return out;
  out.answered = true;
  out.ok = r->value("ok", false);
  if (r->contains("value")) out.value = (*r)["value"];
  if (r->contains("error")) out.error = (*r)["error"];
  return out;
}

CallResult Pages::invoke(std::string_view agent, std::string_view command, json args,
                         milliseconds timeout) {
  return run(agent, {{"invoke", std::string(command)}, {"args", std::move(args)}}, timeout);
}

CallResult Pages::eval(std::string_view agent, std::string_view body, milliseconds timeout) {
  return run(agent, {{"eval", std::string(body)}}, timeout);
}

// Looks at recorded requests to one path and takes the first whose number is strictly above
// `after_seq`, so a test can wait for a repeat of a request it has already seen.
std::optional<test::RecordedRequest> wait_request(test::FakePlatform& platform,
                                                  const std::string& path, milliseconds timeout,
                                                  long after_seq) {
  std::optional<test::RecordedRequest> found;
  eventually(
      [&] {
        for (auto& r : platform.requests(path)) {
          if (r.seq > after_seq) {
            found = std::move(r);
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

// Header names are compared without regard to case, cookie names exactly, and the first match
// wins. For "a=1; b=x=y" and the name "b", the second item loses its leading space and is split at
// its first '=', giving "x=y". An item without '=' is passed over.
std::optional<std::string> cookie_of(const test::RecordedRequest& request, std::string_view name) {
  for (const auto& [header, value] : request.headers) {
    if (strcasecmp(header.c_str(), "Cookie") != 0) continue;
    std::string_view rest(value);
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view item = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      auto eq = item.find('=');
      if (eq != std::string_view::npos && item.substr(0, eq) == name) {
        return std::string(item.substr(eq + 1));
      }
    }
  }
  return std::nullopt;
}

// ---- Shell -----------------------------------------------------------------------------------

Shell::Shell(ShellOptions options) : options_(std::move(options)) {}

// Also covers a shell that was not started or has already been stopped, since stop() then returns
// the stored result. It must end the reader thread before the members go, because destroying a
// joinable std::thread terminates the program.
Shell::~Shell() { stop(2s); }

// An object runs one shell: pid_ keeps its value after the shell ends, so a second start is
// refused. The temporary folder belongs to the object and outlives the process, which lets a test
// inspect the files afterwards.
Result<void> Shell::start() {
  if (pid_ > 0) return error("the shell is already started");
  dir_ = std::make_unique<test::TempDir>();
  env_ = private_folders(dir_->path());
  home_ = dir_->path() / "home";
  signin_dir_ = options_.signin_dir.empty() ? dir_->path() / "signin" : options_.signin_dir;
  env_["TOLVE_SIGNIN_DIR"] = signin_dir_.string();
  // Applied last, so a test's own variables win over the private folders and the sign-in directory
  // set above.
  for (const auto& [name, value] : options_.env) env_[name] = value;

  std::vector<std::string> argv{shell_binary().string()};
  argv.insert(argv.end(), options_.args.begin(), options_.args.end());
  std::vector<std::string> env = tolve::test::environment_with(env_);
  // The pointer arrays are built before the fork. Between fork and exec a child of a threaded
  // process may use only async-signal-safe calls, so it must not allocate. The pointers refer into
  // `argv` and `env`, which must not change from here on.
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  // Close-on-exec keeps the raw pipe ends out of the new program; the copies made by dup2 do not
  // carry the flag and stay open as its standard streams.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    return error(std::strerror(errno));
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return error(std::strerror(errno));
  if (pid == 0) {
    // Its own process group, so that the web engine's helper processes end with it; and it
    // dies with the test.
    setpgid(0, 0);
    // The kernel sends this signal when the thread that forked ends, not just the whole process,
    // so start() has to be called from a thread that outlives the shell.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Covers a parent that died before prctl took effect: no death signal would come any more, so
    // the child leaves by itself.
    if (getppid() != parent) _exit(127);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // Set on both sides of the fork because either may run first. Later kill(-pid_) calls rely on
  // the group existing as soon as start() returns.
  setpgid(pid, pid);
  // The parent must drop its write ends, or the reader would not see end of file when the shell
  // closes its own.
  close(out[1]);
  close(err[1]);
  pid_ = pid;
  out_fd_ = out[0];
  err_fd_ = err[0];
  reader_ = std::thread([this] { reader(); });
  return success();
}

// Body of the reader thread, which runs until both pipes reach end of file or a wake byte arrives.
// Once started, it is the one that closes the output descriptors and sets them to -1; it does so
// under mu_, since wait() watches them for that change. The blocking poll and the reads happen
// without the lock.
void Shell::reader() {
  char buf[8192];
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1;
    if (out_fd_ >= 0) {
      out_i = n;
      fds[n++] = {out_fd_, POLLIN, 0};
    }
    if (err_fd_ >= 0) {
      err_i = n;
      fds[n++] = {err_fd_, POLLIN, 0};
    }
    const int wake_i = n;
    fds[n++] = {wake_[0], POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A wake takes priority over pending output, so what is still in the pipes at that point is
    // not read. This is why wait() first allows time for end of file.
    if (fds[wake_i].revents != 0) break;
    auto drain = [&](int index, int& fd, std::string& partial, std::vector<std::string>& lines) {
      // Any event counts, not just POLLIN: a hang-up without data must also lead to a read, which
      // then returns 0 and closes this side.
      if (index < 0 || fds[index].revents == 0) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) return;
      std::lock_guard lock(mu_);
      if (got <= 0) {
        // Output that ends without a newline still counts as a last line.
        if (!partial.empty()) lines.push_back(partial);
        partial.clear();
        close(fd);
        fd = -1;
      } else {
        split_lines(partial, lines, buf, static_cast<std::size_t>(got));
      }
      cv_.notify_all();
    };
    drain(out_i, out_fd_, out_partial_, out_lines_);
    drain(err_i, err_fd_, err_partial_, err_lines_);
  }
  std::lock_guard lock(mu_);
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  out_fd_ = err_fd_ = -1;
  cv_.notify_all();
}

// Notes the shell's end and ends what is left of its process group. Repeated calls do nothing once
// `ended_` is set. With `block` false it returns at once if the shell is still alive.
void Shell::reap(bool block) {
  if (pid_ <= 0 || ended_) return;
  // Look without reaping first: while the shell is an unreaped zombie its process group id
  // cannot be reused, so the group (the web engine's helper processes) can still be ended.
  siginfo_t info{};
  int got;
  do {
    got = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  } while (got < 0 && errno == EINTR);
  // With WNOHANG and a living child, waitid succeeds but leaves si_pid at 0, so the return value
  // alone does not show that the shell has ended.
  if (got != 0 || info.si_pid != pid_) return;
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
}

bool Shell::running() {
  reap(false);
  return pid_ > 0 && !ended_;
}

// Ends in the same state whether the shell exits by itself or is killed at the timeout: process
// reaped, reader joined, result filled. A later call finds the reader no longer joinable and
// returns the same output again.
test::ProcessResult Shell::wait(milliseconds timeout) {
  if (pid_ <= 0) return result_;
  if (!eventually([&] { return !running(); }, timeout)) {
    // The whole group is killed, since helper processes could otherwise hold the output pipes
    // open. The blocking reap that follows is bounded because SIGKILL cannot be ignored.
    kill(-pid_, SIGKILL);
    result_.timed_out = true;
    reap(true);
  }
  if (reader_.joinable()) {
    // Give the reader a moment to take the last lines, then wake it.
    {
      std::unique_lock lock(mu_);
      // Normally ends early, at end of file on both pipes. The limit matters if a process outside
      // the group still holds a write end; the wake byte then frees the reader from its endless
      // poll.
      cv_.wait_for(lock, 2s, [&] { return out_fd_ < 0 && err_fd_ < 0; });
    }
    (void)!write(wake_[1], "x", 1);
    reader_.join();
    close(wake_[0]);
    close(wake_[1]);
  }
  std::lock_guard lock(mu_);
  result_.out = join_lines(out_lines_);
  result_.err = join_lines(err_lines_);
  return result_;
}

// Asks the whole group to end with SIGTERM and leaves the rest to wait(), which kills it after
// `grace`. If the shell had already ended, this just collects its result.
test::ProcessResult Shell::stop(milliseconds grace) {
  if (pid_ <= 0) return result_;
  if (running()) kill(-pid_, SIGTERM);
  return wait(grace);
}

std::vector<std::string> Shell::stderr_lines() const {
  std::lock_guard lock(mu_);
  return err_lines_;
}

std::vector<std::string> Shell::stdout_lines() const {
  std::lock_guard lock(mu_);
  return out_lines_;
}

// Unlike stderr_lines(), this includes the line still being written.
std::string Shell::stderr_text() const {
  std::lock_guard lock(mu_);
  return join_lines(err_lines_) + err_partial_;
}

// Counts finished stderr lines. Taken before an action and passed as `skip`, it limits a wait to
// later output: after a count of 3, the search begins at index 3, the fourth line.
std::size_t Shell::line_count() const {
  std::lock_guard lock(mu_);
  return err_lines_.size();
}

// `pred` runs with mu_ held, so it must read the line lists directly; calling a method that locks
// mu_, such as line_count(), would deadlock. It is tested again whenever the reader adds output or
// closes a pipe, not at fixed intervals.
bool Shell::wait_until(const std::function<bool()>& pred, milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, pred);
}

// The line must match in full, and lines that came before the call count too unless `skip` leaves
// them out.
bool Shell::wait_for_line(std::string_view line, milliseconds timeout, std::size_t skip) {
  return wait_until(
      [&] {
        for (std::size_t i = skip; i < err_lines_.size(); ++i) {
          if (err_lines_[i] == line) return true;
        }
        return false;
      },
      timeout);
}

std::optional<std::string> Shell::wait_for_line_starting(std::string_view prefix,
                                                         milliseconds timeout, std::size_t skip) {
  std::optional<std::string> found;
  wait_until(
      [&] {
        for (std::size_t i = skip; i < err_lines_.size(); ++i) {
          if (begins_with(err_lines_[i], prefix)) {
            found = err_lines_[i];
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::size_t Shell::count_lines(std::string_view line) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& l : err_lines_) n += l == line ? 1 : 0;
  return n;
}

std::size_t Shell::count_lines_starting(std::string_view prefix) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& l : err_lines_) n += begins_with(l, prefix) ? 1 : 0;
  return n;
}

// Runs the shell to its end in one call, with fresh private folders that vanish on return; the
// sign-in directory is the caller's and stays. If the process cannot be run, the reason comes back
// in `err` of an otherwise default result, so callers should look there too.
test::ProcessResult run_shell_mode(const std::vector<std::string>& args,
                                   const std::filesystem::path& signin_dir,
                                   std::map<std::string, std::optional<std::string>> env,
                                   milliseconds timeout) {
  test::TempDir dir;
  test::ProcessOptions options;
  options.env = private_folders(dir.path());
  options.env["TOLVE_SIGNIN_DIR"] = signin_dir.string();
  for (auto& [name, value] : env) options.env[name] = std::move(value);
  std::vector<std::string> argv{shell_binary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = test::run_process(argv, timeout, options);
  if (!r.ok()) {
    test::ProcessResult failed;
    failed.err = r.error();
    return failed;
  }
  return std::move(r.value());
}

// ---- Record, stamp, lock ---------------------------------------------------------------------

Result<void> store_shared_record(std::string_view user_id, std::string_view refresh_token) {
  auto record = tolve::shared_signin::SharedRecord::create(user_id, refresh_token);
  if (!record) return error("the pair breaks the record's rules");
  return store_shared_text(record->to_json());
}

// Takes the text as it is, without passing it through SharedRecord::create, whose refusal makes
// store_shared_record stop before it gets here.
Result<void> store_shared_text(std::string_view text) {
  auto store = tolve::shared_signin::platform_credential_store();
  return tolve::shared_signin::store_record(*store, tolve::shared_signin::vault_ids(), text);
}

std::optional<tolve::shared_signin::SharedRecord> read_shared_record() {
  auto text = read_shared_text();
  if (!text) return std::nullopt;
  return tolve::shared_signin::SharedRecord::parse(*text);
}

// A failed read also gives nullopt, so the caller cannot tell it from an absent record.
std::optional<std::string> read_shared_text() {
  auto store = tolve::shared_signin::platform_credential_store();
  auto read = store->read(tolve::shared_signin::vault_ids());
  if (!read.ok()) return std::nullopt;
  return read.value();
}

Result<void> delete_shared_record() {
  auto store = tolve::shared_signin::platform_credential_store();
  return tolve::shared_signin::delete_record(*store, tolve::shared_signin::vault_ids());
}

std::int64_t read_signout_stamp(const std::filesystem::path& dir) {
  return tolve::shared_signin::read_signed_out_at(dir);
}

// The stamp must grow even if the clock stands still or has gone back: with 5000 stored and a
// clock at 4000, the new value is 5001. The value written is returned for later comparison.
std::int64_t advance_signout_stamp(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::int64_t next = std::max(tolve::shared_signin::now_ms(), read_signout_stamp(dir) + 1);
  test::write_file(dir / tolve::shared_signin::kStampFileName, std::to_string(next));
  return next;
}

// Uses a separate process so that the lock has a foreign owner. The helper prints "held" after it
// has the lock, so a returned object means the lock is taken. The 10 s limit here leaves room for
// the 5 s the helper itself spends trying. `for_at_most` is passed on in whole seconds, after
// which the helper lets go by itself.
Result<std::unique_ptr<LockHolder>> LockHolder::hold(const std::filesystem::path& signin_dir,
                                                     std::chrono::seconds for_at_most) {
  auto child = test::Child::spawn({TOLVE_E2E_LOCK_HOLDER, signin_dir.string(),
                                   std::to_string(for_at_most.count())});
  if (!child.ok()) return error(child.error());
  auto line = child.value().read_line(10s);
  if (!line || *line != "held") {
    auto rest = child.value().wait(1s);
    return error("the lock holder did not take the lock: " + line.value_or("") + rest.err);
  }
  return std::unique_ptr<LockHolder>(new LockHolder(std::move(child.value())));
}

// SIGTERM rather than SIGKILL, because the helper's handler lets it leave its loop and release the
// lock. The wait makes the caller go on after the helper has ended, or after 5 s at most. A second
// call does nothing.
void LockHolder::release() {
  if (!child_) return;
  child_->signal(SIGTERM);
  child_->wait(5s);
  child_.reset();
}

LockHolder::~LockHolder() { release(); }

// ---- FakeBin ---------------------------------------------------------------------------------

FakeBin::FakeBin() = default;

// Writes a shell script and makes it executable (mode 750), so it can stand in for a program of
// that name. Adding it has no effect on a process until path_value() is given to it as PATH.
void FakeBin::add(const std::string& name, const std::string& body) {
  const auto file = dir_.path() / name;
  test::write_file(file, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

// The folder comes first, so its scripts are found ahead of installed programs, while all other
// commands still resolve through the old PATH.
std::string FakeBin::path_value() const {
  const char* old = std::getenv("PATH");
  return dir_.path().string() + ":" + (old != nullptr ? old : "/usr/bin:/bin");
}

// ---- Windows ---------------------------------------------------------------------------------

namespace {

// One connection per query, closed when the scope ends. `d` is null if no display can be opened,
// which each user must check first.
struct XDisplay {
  Display* d = XOpenDisplay(nullptr);
  ~XDisplay() {
    if (d != nullptr) XCloseDisplay(d);
  }
};

// Reads at most 4096 values. An absent property or one of another type gives an empty list.
std::vector<unsigned long> long_property(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      // Xlib hands out format 32 data as an array of C longs, 8 bytes each on 64-bit Linux, not as
      // 32-bit integers. Reading it as uint32_t would give wrong values there.
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

std::string string_property(Display* d, Window w, const char* name) {
  std::string out;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False,
                         XInternAtom(d, "UTF8_STRING", False), &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return out;
}

// A window can vanish between being listed and being queried. Xlib's default handler would then
// end the test process; with this one the failed call just returns its error.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

std::optional<WindowInfo> info_of(Display* d, Window w) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(d, w, &attributes) == 0) return std::nullopt;
  WindowInfo info;
  info.id = w;
  info.title = string_property(d, w, "_NET_WM_NAME");
  info.viewable = attributes.map_state == IsViewable;
  info.width = attributes.width;
  info.height = attributes.height;
  const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  bool v = false, h = false;
  for (unsigned long a : long_property(d, w, "_NET_WM_STATE", XA_ATOM)) {
    v |= a == vert;
    h |= a == horz;
    info.fullscreen |= a == full;
  }
  // The two directions are separate states in _NET_WM_STATE, and a window stretched in one of them
  // does not count as maximized.
  info.maximized = v && h;
  XSizeHints hints;
  long supplied = 0;
  // The minimum size is taken over only if the window has set that hint; otherwise the WindowInfo
  // defaults stay.
  if (XGetWMNormalHints(d, w, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
    info.min_width = hints.min_width;
    info.min_height = hints.min_height;
  }
  return info;
}

// Window state is changed by asking the window manager through a message to the root window. True
// means the event was sent, not that the request was carried out, so follow it with
// wait_window_state(). The message carries five longs: missing ones stay 0 and extra ones are
// dropped.
bool send_to_root(Display* d, Window w, const char* message, const std::vector<long>& values) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(d, message, False);
  event.xclient.format = 32;
  for (std::size_t i = 0; i < values.size() && i < 5; ++i) event.xclient.data.l[i] = values[i];
  Status sent = XSendEvent(d, DefaultRootWindow(d), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(d);
  return sent != 0;
}

}  // namespace

// Relies on _NET_CLIENT_LIST, which a window manager maintains; without one on the display the
// list is empty. Windows that carry no _NET_WM_PID are left out, as are those that disappear
// during the query.
std::vector<WindowInfo> windows_of(pid_t pid) {
  std::vector<WindowInfo> out;
  XDisplay x;
  if (x.d == nullptr) return out;
  XSetErrorHandler(ignore_errors);
  for (unsigned long w : long_property(x.d, DefaultRootWindow(x.d), "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto pids = long_property(x.d, w, "_NET_WM_PID", XA_CARDINAL);
    if (pids.empty() || static_cast<pid_t>(pids[0]) != pid) continue;
    if (auto info = info_of(x.d, w)) out.push_back(*info);
  }
  return out;
}

std::optional<WindowInfo> window_info(unsigned long id) {
  XDisplay x;
  if (x.d == nullptr) return std::nullopt;
  XSetErrorHandler(ignore_errors);
  return info_of(x.d, id);
}

std::optional<WindowInfo> wait_window(pid_t pid, const std::function<bool(const WindowInfo&)>& match,
                                      milliseconds timeout) {
  std::optional<WindowInfo> found;
  eventually(
      [&] {
        for (const auto& w : windows_of(pid)) {
          if (match(w)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

// Returns the last state seen even when the wait timed out, so that a test can show what the
// window looked like. A value is therefore no proof of a match: check it again. nullopt means the
// last look found no window or no display.
std::optional<WindowInfo> wait_window_state(unsigned long id,
                                            const std::function<bool(const WindowInfo&)>& match,
                                            milliseconds timeout) {
  std::optional<WindowInfo> last;
  eventually(
      [&] {
        last = window_info(id);
        return last && match(*last);
      },
      timeout);
  return last;
}

bool unmaximize(unsigned long id) {
  XDisplay x;
  if (x.d == nullptr) return false;
  // _NET_WM_STATE: remove (0) both maximized states, from a normal application (1).
  return send_to_root(x.d, id, "_NET_WM_STATE",
                      {0, static_cast<long>(XInternAtom(x.d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                       static_cast<long>(XInternAtom(x.d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
                       1});
}

bool request_size(unsigned long id, int width, int height) {
  XDisplay x;
  if (x.d == nullptr) return false;
  // _NET_MOVERESIZE_WINDOW with width and height given (bits 10, 11), from an application.
  const long flags = (1L << 10) | (1L << 11) | (1L << 12);
  return send_to_root(x.d, id, "_NET_MOVERESIZE_WINDOW", {flags, 0, 0, width, height});
}

// Finds the processes of one shell run, helpers included, by the private HOME they inherit. It
// reads the environment a process was started with, and one whose environment cannot be read is
// passed over.
std::vector<pid_t> processes_with_home(const std::filesystem::path& home) {
  std::vector<pid_t> found;
  const std::string wanted = "HOME=" + home.string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string env = tolve::test::read_file(entry.path() / "environ").value_or("");
    for (std::size_t at = 0; at < env.size();) {
      std::size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      // The whole NUL-separated entry must be equal, so "HOME=/t/a" matches neither "HOME=/t/ab"
      // nor "OLDHOME=/t/a".
      if (env.compare(at, end - at, wanted) == 0) {
        found.push_back(std::stoi(name));
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

// Adds up one field over several processes; one that has ended meanwhile adds nothing. Give the
// field with its colon: for "VmRSS:" and the line "VmRSS:   1234 kB", the rest is "   1234 kB",
// and stol skips the spaces and stops at the unit, giving 1234. Without the colon, stol would meet
// ':' first and throw.
long proc_kib(const std::vector<pid_t>& pids, const std::string& file, std::string_view field) {
  long kib = 0;
  for (pid_t pid : pids) {
    std::istringstream text(
        tolve::test::read_file("/proc/" + std::to_string(pid) + "/" + file).value_or(""));
    std::string line;
    while (std::getline(text, line)) {
      if (line.rfind(field, 0) == 0) kib += std::stol(line.substr(field.size()));
    }
  }
  return kib;
}

}  // namespace tolve::e2e
