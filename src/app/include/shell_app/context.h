// The application context: built from the configuration compiled into the program, on a
// thread of its own with a large stack.
#pragma once
#include <cstddef>
#include <functional>

#include "framework/context.h"
#include "tolve/result.h"

namespace tolve::shell_app {

// Converts the built-in configuration (identity, local assets, window icon, capability table)
// into the framework's context. Fails when a pattern of the table does not compile.
tolve::Result<tolve::framework::Context> build_application_context();

inline constexpr std::size_t kContextThreadStack = std::size_t{8} << 20;  // 8 MiB

// Runs `build` once on a new thread with an 8 MiB stack and waits for it. Gives the context,
// or why there is none (`build` failed or threw). Stops the program ("unable to create thread
// with 8MiB stack") when the thread cannot be created.
tolve::Result<tolve::framework::Context> build_context_on_thread(
    const std::function<tolve::Result<tolve::framework::Context>()>& build);

// build_context_on_thread(build); when that gives nothing, writes one line to the standard
// error stream and ends the process with exit code 101.
tolve::framework::Context application_context_or_exit(
    const std::function<tolve::Result<tolve::framework::Context>()>& build = build_application_context);

}  // namespace tolve::shell_app
