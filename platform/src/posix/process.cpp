#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace tolve::platform {
namespace {

using Clock = std::chrono::steady_clock;
// When a bounded run gives up; none: it waits as long as the child runs.
using Deadline = std::optional<Clock::time_point>;

tolve::Error os_error(int err) { return tolve::error(std::strerror(err)); }

// What poll() takes as its time-out: -1 without a deadline, else the milliseconds left,
// rounded up (0 once it has passed).
int poll_timeout(const Deadline& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct Child {
  pid_t pid = -1;
  Fd out;  // read ends of the pipes, when asked for
  Fd err;
};

tolve::Result<Child> spawn(const ProcessSpec& spec, bool detached) {
  if (spec.in == Stdio::Pipe) return tolve::error("standard input cannot be a pipe");
  if (detached && (spec.out == Stdio::Pipe || spec.err == Stdio::Pipe))
    return tolve::error("a detached child cannot have pipes");

  SpawnSetup setup;
  Child child;
  Fd write_ends[3];  // closed in the parent once the child has its copies

  const Stdio modes[3] = {spec.in, spec.out, spec.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (modes[fd] == Stdio::Null) {
      int rc = posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                                fd == 0 ? O_RDONLY : O_WRONLY, 0);
      if (rc != 0) return os_error(rc);
    } else if (modes[fd] == Stdio::Pipe) {
      int p[2];
      // Close-on-exec, so that children started meanwhile by other threads do not hold a
      // write end open (which would keep this reader from ever seeing the end).
      if (::pipe2(p, O_CLOEXEC) != 0) return os_error(errno);
      (fd == 1 ? child.out : child.err).reset(p[0]);
      write_ends[fd].reset(p[1]);
      // dup2 onto 1 or 2 clears close-on-exec on the child's copy.
      int rc = posix_spawn_file_actions_adddup2(&setup.actions, p[1], fd);
      if (rc != 0) return os_error(rc);
    }
  }

  // The child starts with no blocked signals and default handlers, whatever the shell set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (detached) flags |= POSIX_SPAWN_SETSID;  // outlives the shell's terminal session
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int rc = ::posix_spawnp(&child.pid, spec.program.c_str(), &setup.actions, &setup.attr,
                          argv.data(), environ);
  if (rc != 0) return os_error(rc);
  return child;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code_of(status);
}

// Waits for the child until `deadline`: its exit code, or nothing while it still runs. A
// process descriptor wakes us as soon as it ends; without one (older kernels) we look again
// after short, growing pauses.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  Fd pidfd;
#ifdef SYS_pidfd_open
  pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));  // close-on-exec by itself
#endif
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return exit_code_of(status);
    if (got < 0 && errno != EINTR) return -1;
    const int left = poll_timeout(deadline);
    if (left == 0) return std::nullopt;
    if (pidfd.get() >= 0) {
      pollfd ended{pidfd.get(), POLLIN, 0};
      (void)::poll(&ended, 1, left);
    } else {
      std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(left)));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
}

// Collects the child's exit status on a thread of its own, so that no zombie is left behind
// and the caller need not wait. Without a thread to be had: at once when `block`, else the
// child is collected when this process ends.
void reap_later(pid_t pid, bool block) {
  try {
    std::thread([pid] { wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    if (block) wait_for(pid);
  }
}

// Reads both pipes at the same time until both have ended, so that a child that fills one of
// them never blocks while we wait on the other. Gives false when `deadline` came first (both
// pipes are closed then).
bool drain(Fd& out_fd, std::string& out, Fd& err_fd, std::string& err, const Deadline& deadline) {
  struct Stream {
    Fd* fd;
    std::string* text;
  } streams[2] = {{&out_fd, &out}, {&err_fd, &err}};
  char buf[65536];
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    Stream* which[2];
    for (auto& s : streams) {
      if (s.fd->get() >= 0) {
        fds[n] = {s.fd->get(), POLLIN, 0};
        which[n++] = &s;
      }
    }
    if (n == 0) return true;
    const int ready = ::poll(fds, n, poll_timeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {  // an error, or the deadline has passed
      for (nfds_t i = 0; i < n; ++i) which[i]->fd->reset();
      return ready < 0;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        which[i]->text->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        which[i]->fd->reset();
      }
    }
  }
}

tolve::Result<Finished> run_until(const ProcessSpec& spec, const Deadline& deadline) {
  auto child = spawn(spec, false);
  if (!child) return tolve::error(child.error());
  Finished done;
  const bool drained = drain(child->out, done.out, child->err, done.err, deadline);
  if (!deadline) {
    done.exit_code = wait_for(child->pid);
    return done;
  }
  std::optional<int> code;
  if (drained) code = wait_until(child->pid, *deadline);
  if (!code) {
    // Not ended in time. The child is still ours (not yet collected), so its process id
    // cannot have passed to another process.
    ::kill(child->pid, SIGKILL);
    reap_later(child->pid, true);
    return tolve::error(kNotEndedInTime);
  }
  done.exit_code = *code;
  return done;
}

}  // namespace

tolve::Result<Finished> run(const ProcessSpec& spec) { return run_until(spec, std::nullopt); }

tolve::Result<Finished> run(const ProcessSpec& spec, std::chrono::milliseconds limit) {
  return run_until(spec, Clock::now() + limit);
}

tolve::Result<void> start_detached(const ProcessSpec& spec) {
  auto child = spawn(spec, true);
  if (!child) return tolve::error(child.error());
  // Nobody waits for the child: it is collected in the background.
  reap_later(child->pid, false);
  return tolve::success();
}

}  // namespace tolve::platform
