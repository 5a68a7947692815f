// Internal: what the command bodies share with the jobs.
#pragma once
#include <optional>

#include "shell_signin/signin.h"

namespace tolve::shell_signin {

// Calls `run` with `job`; std::nullopt when the job, or the runner itself, ended by throwing.
std::optional<JobResult> run_job(const BlockingRunner& run, BlockingJob job);

}  // namespace tolve::shell_signin
