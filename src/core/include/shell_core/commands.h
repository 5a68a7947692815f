// The shell's own page commands and how a command name is matched to one of them.
#pragma once
#include <cstdint>
#include <string_view>

namespace tolve::shell_core {

enum class CommandId : std::uint8_t {
  none,  // no command of the shell has this name
  tts_stop,
  tts_speak,
  tts_available,
  tolve_gate_open,
  tolve_gate_show,  // runs the same body as tolve_gate_open
  tolve_app_ready,
  tolve_window_ctl,
  tolve_open_window,
  tolve_signin_mint,
  tolve_update_begin,
  tolve_update_chunk,
  tolve_signin_share,
  tolve_signin_state,
  tolve_signin_forget,
  tolve_update_install,
  tolve_open_app_window,
  tolve_signin_forget_here,
};

// The command whose name is exactly `name` (byte for byte, case-sensitive, no trimming), or
// CommandId::none. Selects by length first and then compares at most four names; allocates
// nothing. For CommandId::none the dispatcher leaves the call unanswered and reports it as not
// handled, so that the framework answers "Command {} not found".
CommandId match_command(std::string_view name) noexcept;

// The command's name ("" for CommandId::none).
std::string_view command_name(CommandId id) noexcept;

// True for the commands that run as a detached task on the asynchronous run-time (window
// control, open window, mint, share, forget, forget-here); the others run at once on the thread
// that delivered the call.
bool runs_as_task(CommandId id) noexcept;

}  // namespace tolve::shell_core
