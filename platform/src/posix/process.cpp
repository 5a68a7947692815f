#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

tolve::Error os_error(int err) { return tolve::error(std::strerror(err)); }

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

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads both pipes at the same time until both have ended, so that a child that fills one of
// them never blocks while we wait on the other.
void drain(Fd& out_fd, std::string& out, Fd& err_fd, std::string& err) {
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
    if (n == 0) return;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      for (nfds_t i = 0; i < n; ++i) which[i]->fd->reset();
      return;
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

}  // namespace

tolve::Result<Finished> run(const ProcessSpec& spec) {
  auto child = spawn(spec, false);
  if (!child) return tolve::error(child.error());
  Finished done;
  drain(child->out, done.out, child->err, done.err);
  done.exit_code = wait_for(child->pid);
  return done;
}

tolve::Result<void> start_detached(const ProcessSpec& spec) {
  auto child = spawn(spec, true);
  if (!child) return tolve::error(child.error());
  // Nobody waits for the child, so a thread of its own collects its exit status and no
  // zombie is left behind.
  try {
    std::thread([pid = child->pid] { wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child runs on and is collected when this process ends.
  }
  return tolve::success();
}

}  // namespace platform
