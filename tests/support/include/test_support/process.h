// Running programs from tests: with a time-out, with their output captured.
#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tolve/result.h"

namespace tolve::test {

struct ProcessOptions {
  // Variables to set (a value) or remove (nullopt) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_text;      // written to the child's standard input, which is then closed
  std::string working_dir;     // empty: the test's own
};

struct ProcessResult {
  int exit_code = -1;    // the exit status when the child exited normally, else -1
  int signal = 0;        // the signal that ended it, else 0
  bool timed_out = false;  // the time-out passed and the child was killed
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error
  std::chrono::milliseconds elapsed{0};
};

// Runs argv[0] (looked up in PATH when it has no slash) to its end, or kills it (SIGKILL, the
// child alone) once `timeout` has passed. Fails only when the process could not be started.
Result<ProcessResult> run_process(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout,
                                  const ProcessOptions& options = {});

// A child process that runs alongside the test: read its output line by line while it runs,
// then wait for it. The destructor kills (SIGKILL) and reaps a child that is still running.
class Child {
 public:
  static Result<Child> spawn(const std::vector<std::string>& argv,
                             const ProcessOptions& options = {});
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The next line of standard output (without its line feed), or nothing when the child closed
  // its output or the time-out passed first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Waits for the end (killing the child after `timeout`); the result holds all output that was
  // not yet taken by read_line.
  ProcessResult wait(std::chrono::milliseconds timeout);
  // Sends a signal to the child (it stays to be waited for).
  void signal(int sig);

 private:
  Child() = default;
  void pump(std::chrono::milliseconds timeout, bool until_line);
  void close_fds();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::chrono::steady_clock::time_point started_;
};

// The test's own environment with `changes` applied (a value sets, nullopt removes), as
// "NAME=value" texts for a child.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes);

}  // namespace tolve::test
