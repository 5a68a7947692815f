// The start-up hook: the only place that creates the main window.
#pragma once
#include <string>

#include "framework/handles.h"
#include "tolve/result.h"

namespace tolve::shell_app {

// Runs once on the event-loop thread before any window exists: registers the update slot,
// runs the shared sign-in at start, opens the maximized main window (label `main`) with the
// main-window script on the hand-off address or the start address, installs the offline page,
// and starts following sign-outs done elsewhere. Fails only when the main window cannot be
// created.
tolve::Result<void> setup_app(tolve::framework::AppHandle& app, std::string window_title,
                              const std::string& start_address);

}  // namespace tolve::shell_app
