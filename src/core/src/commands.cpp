/*
 * Translates command names to CommandId values and back, and tells which commands run as tasks.
 * match_command picks a table by the length of the name and compares only the entries in it; a
 * name that fits nowhere gives none. The tables and command_name spell the names separately, so a
 * new command has to be entered in both, and a new length also needs its own case in
 * match_command.
 */
#include "shell_core/commands.h"

namespace tolve::shell_core {
namespace {

struct Entry {
  std::string_view name;
  CommandId id;
};

// Candidates of one name length, in the order they are compared.
template <std::size_t N>
CommandId first_equal(std::string_view name, const Entry (&entries)[N]) noexcept {
  // The comparison is exact, including case; N comes from the array, so a table can grow without a
  // count to update.
  for (const Entry& e : entries) {
    if (e.name == name) return e.id;
  }
  return CommandId::none;
}

using enum CommandId;

// The number in a table's name is the length of every name in it. An entry put in a table of
// another length would never be found, because match_command chooses the table by size alone.
constexpr Entry k8[] = {{"tts_stop", tts_stop}};
constexpr Entry k9[] = {{"tts_speak", tts_speak}};
constexpr Entry k13[] = {{"tts_available", tts_available}};
constexpr Entry k15[] = {{"tolve_gate_open", tolve_gate_open},
                         {"tolve_gate_show", tolve_gate_show},
                         {"tolve_app_ready", tolve_app_ready}};
constexpr Entry k16[] = {{"tolve_window_ctl", tolve_window_ctl}};
constexpr Entry k17[] = {{"tolve_open_window", tolve_open_window},
                         {"tolve_signin_mint", tolve_signin_mint}};
constexpr Entry k18[] = {{"tolve_update_begin", tolve_update_begin},
                         {"tolve_update_chunk", tolve_update_chunk},
                         {"tolve_signin_share", tolve_signin_share},
                         {"tolve_signin_state", tolve_signin_state}};
constexpr Entry k19[] = {{"tolve_signin_forget", tolve_signin_forget}};
constexpr Entry k20[] = {{"tolve_update_install", tolve_update_install}};
constexpr Entry k21[] = {{"tolve_open_app_window", tolve_open_app_window}};
constexpr Entry k24[] = {{"tolve_signin_forget_here", tolve_signin_forget_here}};

}  // namespace

// "tts_speak" has 9 characters, so it is compared with the single entry of k9; a name of 10
// characters gives none without any comparison.
CommandId match_command(std::string_view name) noexcept {
  switch (name.size()) {
    case 8: return first_equal(name, k8);
    case 9: return first_equal(name, k9);
    case 13: return first_equal(name, k13);
    case 15: return first_equal(name, k15);
    case 16: return first_equal(name, k16);
    case 17: return first_equal(name, k17);
    case 18: return first_equal(name, k18);
    case 19: return first_equal(name, k19);
    case 20: return first_equal(name, k20);
    case 21: return first_equal(name, k21);
    case 24: return first_equal(name, k24);
    default: return none;
  }
}

// The views point to string literals and stay valid for the whole run. Passing the result to
// match_command gives the same id back, none included, since the empty name has no table.
std::string_view command_name(CommandId id) noexcept {
  switch (id) {
    case none: return "";
    case tts_stop: return "tts_stop";
    case tts_speak: return "tts_speak";
    case tts_available: return "tts_available";
    case tolve_gate_open: return "tolve_gate_open";
    case tolve_gate_show: return "tolve_gate_show";
    case tolve_app_ready: return "tolve_app_ready";
    case tolve_window_ctl: return "tolve_window_ctl";
    case tolve_open_window: return "tolve_open_window";
    case tolve_signin_mint: return "tolve_signin_mint";
    case tolve_update_begin: return "tolve_update_begin";
    case tolve_update_chunk: return "tolve_update_chunk";
    case tolve_signin_share: return "tolve_signin_share";
    case tolve_signin_state: return "tolve_signin_state";
    case tolve_signin_forget: return "tolve_signin_forget";
    case tolve_update_install: return "tolve_update_install";
    case tolve_open_app_window: return "tolve_open_app_window";
    case tolve_signin_forget_here: return "tolve_signin_forget_here";
  }
  return "";
}

// Commands that are not listed give false, so a new one does not run as a task until it is added
// here. The speech and update commands, which run at once on the event-loop thread, are among the
// unlisted.
bool runs_as_task(CommandId id) noexcept {
  switch (id) {
    case tolve_window_ctl:
    case tolve_open_window:
    case tolve_signin_mint:
    case tolve_signin_share:
    case tolve_signin_forget:
    case tolve_signin_forget_here:
      return true;
    default:
      return false;
  }
}

}  // namespace tolve::shell_core
