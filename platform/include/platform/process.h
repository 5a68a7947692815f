// Child processes, started by program name (searched on PATH) with a list of arguments.
// Arguments are handed over as a vector, never through a shell. On Windows they are quoted so
// that the child's CommandLineToArgvW (and the C run-time) give back every argument exactly;
// when the program is `cmd`, arguments are also kept away from cmd's own syntax (see
// command_line.h). Texts are UTF-8.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "tolve/result.h"

namespace tolve::platform {

// What a child's standard stream is connected to. Pipe is for standard output and standard
// error of `run` only: `run` collects the text; a child's standard input is never a pipe.
enum class Stdio { Inherit, Null, Pipe };

struct ProcessSpec {
  std::string program;            // a name looked up on PATH, or a path
  std::vector<std::string> args;  // each passed as one argument (quoted as the platform needs)
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
  bool no_window = false;         // Windows: CREATE_NO_WINDOW; no effect elsewhere
};

struct Finished {
  int exit_code = -1;  // -1 when the child did not exit normally (ended by a signal)
  std::string out;     // captured standard output (Stdio::Pipe only)
  std::string err;     // captured standard error (Stdio::Pipe only)
};

// Starts the child and waits, without a time-out, for it to end; piped streams are read at the
// same time until both end. Fails with the operating system's words when it cannot start.
tolve::Result<Finished> run(const ProcessSpec& spec);

// The failure of a bounded run whose child had to be ended.
inline constexpr const char* kNotEndedInTime = "the program did not end in time";

// As run(spec), but waits at most `limit` in all, reading piped streams included: a child
// still running then is ended by its process id (SIGKILL; TerminateProcess on Windows) and the
// call fails with kNotEndedInTime. What it wrote until then is dropped. A program that it
// started in turn is not ended, and no longer keeps the call waiting by holding a pipe open.
tolve::Result<Finished> run(const ProcessSpec& spec, std::chrono::milliseconds limit);

// Starts the child and does not wait for it; its handles are released and it is reaped
// (no zombie is left behind). Pipes are refused. Fails with the operating system's words when
// it cannot start.
tolve::Result<void> start_detached(const ProcessSpec& spec);

}  // namespace tolve::platform
