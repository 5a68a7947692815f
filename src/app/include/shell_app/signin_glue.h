// The shell's sign-in code on the framework: its web-view operations, its blocking pool, the
// command-line modes, the sign-in at start, the sign-out watcher and the five commands.
#pragma once
#include <string>
#include <vector>

#include "framework/handles.h"
#include "framework/invoke.h"

namespace tolve::shell_app {

// When the command line asks for a sign-in mode, runs it and ends the process with its exit
// code; otherwise returns.
void run_signin_mode_if_asked(const std::vector<std::string>& args);

// The shared sign-in at start: "start: off" when the switch is off, else the start-up
// hand-off. Gives the address the main window opens first: the hand-off address, or a copy
// of the start address.
std::string start_signin(const std::string& start_address);

// When the switch is on: the focus check on the main window and the watcher thread.
void follow_signouts(const tolve::framework::AppHandle& app, const tolve::framework::WindowHandle& main_window,
                     const std::string& start_address);

// The bodies of the five sign-in commands. The dispatcher runs the state at once and the
// others as tasks; forget uses neither the calling web view nor the matched entries, so its
// task keeps only the responder.
void signin_state(tolve::framework::Invoke& call);
void signin_mint(tolve::framework::Invoke& call);
void signin_share(tolve::framework::Invoke& call);
void signin_forget(tolve::framework::Responder& responder);
void signin_forget_here(tolve::framework::Invoke& call);

}  // namespace tolve::shell_app
