// Child processes, started by program name (searched on PATH) with a list of arguments.
#pragma once
#include <string>
#include <vector>

#include "tolve/result.h"

namespace platform {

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
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;     // captured standard output (Stdio::Pipe only)
  std::string err;     // captured standard error (Stdio::Pipe only)
};

// Starts the child and waits, without a time-out, for it to end; piped streams are read at the
// same time until both end. Fails with the operating system's words when it cannot start.
tolve::Result<Finished> run(const ProcessSpec& spec);

// Starts the child and does not wait for it; its handles are released and it is reaped by
// the system. Fails with the operating system's words when it cannot start.
tolve::Result<void> start_detached(const ProcessSpec& spec);

}  // namespace platform
