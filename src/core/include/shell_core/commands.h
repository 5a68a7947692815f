// The shell's own page commands: their names, how the dispatcher runs each one, and how a
// call's command name is matched to one of them. Header-only, so that the configuration
// generator can check at build time that every command has its key in the capability table.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolve::shell_core {

// How the dispatcher runs a command: inside the call, on the thread that delivered it, and
// answering before it returns; or as a detached task of the asynchronous run-time, which takes
// the whole call and answers later.
enum class Runs : std::uint8_t { at_once, as_task };

struct Command {
  std::string_view name;
  Runs runs;
};

// Every command of the shell. A command's id is its row. The rows are ordered by the length
// of the name, and the rows of one length in the order the matcher compares them.
inline constexpr Command kCommands[] = {
    {"tts_stop", Runs::at_once},
    {"tts_speak", Runs::at_once},
    {"tts_available", Runs::at_once},
    {"tolve_gate_open", Runs::at_once},
    {"tolve_gate_show", Runs::at_once},  // the same body as tolve_gate_open
    {"tolve_app_ready", Runs::at_once},
    {"tolve_window_ctl", Runs::as_task},
    {"tolve_open_window", Runs::as_task},
    {"tolve_signin_mint", Runs::as_task},
    {"tolve_update_begin", Runs::at_once},
    {"tolve_update_chunk", Runs::at_once},
    {"tolve_signin_share", Runs::as_task},
    {"tolve_signin_state", Runs::at_once},
    {"tolve_signin_forget", Runs::as_task},
    {"tolve_update_install", Runs::at_once},
    {"tolve_open_app_window", Runs::at_once},
    {"tolve_signin_forget_here", Runs::as_task},
};

// Names that the capability table grants but no command of the shell serves: a call to one
// is not handled, so the framework answers it with "Command {} not found".
inline constexpr std::string_view kUnservedCommands[] = {
    "kelvo_devtools",
    "kelvo_private_window",
    "kelvo_set_options",
};

using CommandId = std::size_t;  // a row of kCommands
inline constexpr std::size_t kCommandCount = std::size(kCommands);

namespace detail {

inline constexpr std::size_t kLongestName = [] {
  std::size_t longest = 0;
  for (const Command& c : kCommands) longest = c.name.size() > longest ? c.name.size() : longest;
  return longest;
}();

// The rows of one name length: [begin, end).
struct Rows {
  std::uint8_t begin = 0, end = 0;
};

inline constexpr std::array<Rows, kLongestName + 1> kRowsByLength = [] {
  std::array<Rows, kLongestName + 1> rows{};
  for (std::size_t id = 0; id < kCommandCount; ++id) {
    Rows& r = rows[kCommands[id].name.size()];
    if (r.begin == r.end) r.begin = static_cast<std::uint8_t>(id);
    r.end = static_cast<std::uint8_t>(id + 1);
  }
  return rows;
}();

consteval bool rows_are_well_formed() {
  for (std::size_t id = 0; id < kCommandCount; ++id) {
    if (kCommands[id].name.empty()) return false;
    if (id > 0 && kCommands[id - 1].name.size() > kCommands[id].name.size()) return false;
    for (std::size_t other = 0; other < id; ++other) {
      if (kCommands[other].name == kCommands[id].name) return false;
    }
    for (std::string_view unserved : kUnservedCommands) {
      if (unserved == kCommands[id].name) return false;
    }
  }
  return kCommandCount < 0xFF;
}
static_assert(rows_are_well_formed(),
              "kCommands: names must be distinct, non-empty, not unserved, ordered by length");

}  // namespace detail

// The command whose name is exactly `name` (byte for byte, case-sensitive, no trimming), or
// nothing. Selects the rows of the name's length and compares at most those names; allocates
// nothing. For nothing the dispatcher leaves the call unanswered and reports it as not
// handled, so that the framework answers "Command {} not found".
constexpr std::optional<CommandId> match_command(std::string_view name) noexcept {
  if (name.size() >= detail::kRowsByLength.size()) return std::nullopt;
  const detail::Rows rows = detail::kRowsByLength[name.size()];
  for (CommandId id = rows.begin; id < rows.end; ++id) {
    if (kCommands[id].name == name) return id;
  }
  return std::nullopt;
}

// The id of the command named `name`, for tables built at compile time; a name that is no
// command does not compile.
consteval CommandId command_id(std::string_view name) {
  const std::optional<CommandId> id = match_command(name);
  if (!id) throw "no shell command has this name";
  return *id;
}

}  // namespace tolve::shell_core
