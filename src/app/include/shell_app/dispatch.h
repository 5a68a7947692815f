// The one entry point through which a page's call reaches the shell's own commands.
#pragma once
#include <memory>

#include "framework/invoke.h"
#include "shell_core/update.h"

namespace tolve::shell_app {

// The update slot as the application's managed state (the slot itself holds a lock and does
// not move, so the state holds it by pointer).
struct UpdateSlotState {
  std::shared_ptr<tolve::shell_core::UpdateSlot> slot =
      std::make_shared<tolve::shell_core::UpdateSlot>();
};

// Matches the call's command name and runs the command's body as the command table says: at
// once on this thread, answering before it returns, or as a detached task of the run-time that
// answers later. Gives false, without answering, when the name is none of the shell's commands.
bool dispatch_command(tolve::framework::Invoke call);

// Moves the whole call into a detached task of the run-time, which runs `body` with it on a
// worker thread; nobody waits for the task.
void start_task(tolve::framework::Invoke call, void (*body)(tolve::framework::Invoke&));

// The framework's invoke handler: passes the call to dispatch_command unchanged.
inline bool invoke_handler(tolve::framework::Invoke call) { return dispatch_command(std::move(call)); }

}  // namespace tolve::shell_app
