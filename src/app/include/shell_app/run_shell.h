// The program's entry point.
#pragma once

namespace tolve::shell_app {

// Settles everything that must be known before the first window (a command-line sign-in mode,
// the web engine's variables, the start address, the window title), builds the application
// context on its own thread and runs the event loop. Never returns: the process ends inside a
// command-line mode, inside the event loop, or with a message when the application cannot run.
[[noreturn]] void run_shell(int argc, char** argv);

}  // namespace tolve::shell_app
