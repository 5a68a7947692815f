/*
 * Runs child processes with their input given up front and their output captured through pipes.
 * Child::spawn() forks, waits for the exec to succeed or fail, and writes stdin; read_line() and
 * wait() then fill the same out_ and err_ buffers through pump_fds(), so wait() returns only what
 * read_line() has not taken. run_process() is spawn and wait in one. A Child owns its process and
 * descriptors: -1 in pid_ or a descriptor means nothing is left to end or close, and the
 * destructor kills a child that was not waited for.
 */
#include "test_support/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace tolve::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;


struct Spawned {
  pid_t pid;
  int in_fd;
  int out_fd;
  int err_fd;
};

Result<Spawned> spawn_child(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) return error("no program given");
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return error(std::strerror(errno));
  if (pipe2(out, O_CLOEXEC) != 0) return error(std::strerror(errno));
  if (pipe2(err, O_CLOEXEC) != 0) return error(std::strerror(errno));
  // A failed exec is reported through this pipe, which closes unseen when exec succeeds.
  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return error(std::strerror(errno));

  // Built before the fork, so the child need not allocate memory, which could hang if another
  // thread held the heap lock. The pointers refer to strings in argv and env, which outlive the
  // exec.
  std::vector<std::string> env = environment_with(options.env);
  std::vector<char*> argp, envp;
  for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
  argp.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) return error(std::strerror(errno));
  if (pid == 0) {
    // The child dies with the test, so that a crashed test leaves no server behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) {
      int e = errno;
      (void)!write(status_pipe[1], &e, sizeof e);
      _exit(127);
    }
    // The program is looked up in the PATH of this process, not in the one passed through envp.
    execvpe(argp[0], argp.data(), envp.data());
    int e = errno;
    (void)!write(status_pipe[1], &e, sizeof e);
    _exit(127);
  }
  // The parent has to drop its copies of the child's ends. With status_pipe[1] still open the read
  // below would not return after a good exec, and with out[1] or err[1] open the output would
  // never reach its end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(status_pipe[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(status_pipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(status_pipe[0]);
  // A whole int means chdir or exec failed and the child is about to exit; on success the pipe
  // closes and read gives 0.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    waitpid(pid, nullptr, 0);
    return error("cannot start " + argv[0] + ": " + std::strerror(child_errno));
  }
  return Spawned{pid, in[1], out[0], err[0]};
}

void decode_status(int status, ProcessResult& r) {
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

// Reads what is available on the open descriptors (closing those at their end) for at most
// `timeout`; returns early when `stop` says so.
template <typename Stop>
void pump_fds(int& out_fd, int& err_fd, std::string& out, std::string& err, milliseconds timeout,
              Stop stop) {
  auto deadline = Clock::now() + timeout;
  char buf[8192];
  while ((out_fd >= 0 || err_fd >= 0) && !stop()) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd fds[2];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    int rc = poll(fds, n, static_cast<int>(std::min<long long>(left, 1000)));
    // An interrupted poll leaves revents at the 0 set above, so the entries are skipped and the
    // loop checks the time again.
    if (rc < 0 && errno != EINTR) return;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
      std::string& sink = fds[i].fd == out_fd ? out : err;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
      }
    }
  }
}

void write_all_and_close(int fd, const std::string& text) {
  // Writes that fail (the child does not read) are dropped: the child then sees a short input.
  size_t done = 0;
  // Process-wide and left in place: otherwise a write to a child that has closed its stdin would
  // kill the test.
  signal(SIGPIPE, SIG_IGN);
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace

Result<ProcessResult> run_process(const std::vector<std::string>& argv, milliseconds timeout,
                                  const ProcessOptions& options) {
  auto child = Child::spawn(argv, options);
  if (!child) return Error{child.error()};
  return child->wait(timeout);
}

Result<Child> Child::spawn(const std::vector<std::string>& argv, const ProcessOptions& options) {
  auto s = spawn_child(argv, options);
  if (!s) return Error{s.error()};
  Child c;
  c.pid_ = s->pid;
  c.out_fd_ = s->out_fd;
  c.err_fd_ = s->err_fd;
  c.started_ = Clock::now();
  write_all_and_close(s->in_fd, options.stdin_text);
  return c;
}

// Leaves -1 behind in the source, so that its destructor neither kills the child nor closes the
// descriptors now held here.
Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      out_fd_(std::exchange(o.out_fd_, -1)),
      err_fd_(std::exchange(o.err_fd_, -1)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      started_(o.started_) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    this->~Child();
    pid_ = std::exchange(o.pid_, -1);
    out_fd_ = std::exchange(o.out_fd_, -1);
    err_fd_ = std::exchange(o.err_fd_, -1);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    started_ = o.started_;
  }
  return *this;
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  close_fds();
}

void Child::close_fds() {
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  out_fd_ = err_fd_ = -1;
}

void Child::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

std::optional<std::string> Child::read_line(milliseconds timeout) {
  auto has_line = [this] { return out_.find('\n') != std::string::npos; };
  // A line already buffered is returned without reading. From "a\nb" the caller gets "a", and "b"
  // stays in out_ for the next call or for wait().
  pump_fds(out_fd_, err_fd_, out_, err_, timeout, has_line);
  auto nl = out_.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  std::string line = out_.substr(0, nl);
  out_.erase(0, nl + 1);
  return line;
}

ProcessResult Child::wait(milliseconds timeout) {
  ProcessResult r;
  auto deadline = Clock::now() + timeout;
  int status = 0;
  bool reaped = false;
  while (pid_ > 0 && !reaped) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped = true;
    } else if (Clock::now() >= deadline) {
      r.timed_out = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped = true;
    } else if (out_fd_ >= 0 || err_fd_ >= 0) {
      // Reading in 20 ms slices between the checks keeps a child with much output from blocking on
      // a full pipe.
      pump_fds(out_fd_, err_fd_, out_, err_, milliseconds(20), [] { return false; });
    } else {
      usleep(10'000);
    }
  }
  // What the child wrote last; a grandchild that keeps the pipes open is not waited for long.
  pump_fds(out_fd_, err_fd_, out_, err_, milliseconds(300), [] { return false; });
  if (reaped) decode_status(status, r);
  // Already reaped, so the destructor must not signal this id again.
  pid_ = -1;
  close_fds();
  r.out = std::move(out_);
  r.err = std::move(err_);
  out_.clear();
  err_.clear();
  r.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - started_);
  return r;
}

std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
  // Keyed by name, so each variable appears once. The split is at the first '=': A=b=c is A with
  // the value b=c. A change to nullopt removes the name, while an empty string keeps it as NAME=.
  std::map<std::string, std::string> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    vars[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

}  // namespace tolve::test
