#include "shell_core/commands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tolve::shell_core::command_name;
using tolve::shell_core::CommandId;
using tolve::shell_core::match_command;
using tolve::shell_core::runs_as_task;

TEST(MatchCommand, EveryNameMatchesItsOwnCommand) {
  for (int i = 1; i <= static_cast<int>(CommandId::tolve_signin_forget_here); ++i) {
    const auto id = static_cast<CommandId>(i);
    const std::string_view name = command_name(id);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(match_command(name), id) << name;
  }
}

TEST(MatchCommand, NearMissesMatchNothing) {
  const std::string twenty_two = "tolve_update_install__";  // begins like a real command
  ASSERT_EQ(twenty_two.size(), 22u);
  for (const std::string& name : {std::string("tts_stop "), std::string("TTS_STOP"),
                                 std::string("tts_sto"), std::string(" tts_stop"),
                                 std::string("Tts_speak"), twenty_two,
                                 std::string("tolve_gate_opeN"), std::string("tolve_update_chunk\0", 19),
                                 std::string(""), std::string("tolve_signin_forget_her"),
                                 std::string("tolve_signin_forget_heree")}) {
    EXPECT_EQ(match_command(name), CommandId::none) << '"' << name << '"';
  }
}

TEST(MatchCommand, ForgetAndForgetHereAreToldApartByLength) {
  EXPECT_EQ(match_command("tolve_signin_forget"), CommandId::tolve_signin_forget);
  EXPECT_EQ(match_command("tolve_signin_forget_here"), CommandId::tolve_signin_forget_here);
}

TEST(RunsAsTask, OnlyWindowOpenWindowAndSigninChanges) {
  for (const auto id : {CommandId::tolve_window_ctl, CommandId::tolve_open_window,
                        CommandId::tolve_signin_mint, CommandId::tolve_signin_share,
                        CommandId::tolve_signin_forget, CommandId::tolve_signin_forget_here}) {
    EXPECT_TRUE(runs_as_task(id)) << command_name(id);
  }
  for (const auto id : {CommandId::tts_stop, CommandId::tts_speak, CommandId::tts_available,
                        CommandId::tolve_gate_open, CommandId::tolve_gate_show,
                        CommandId::tolve_app_ready, CommandId::tolve_update_begin,
                        CommandId::tolve_update_chunk, CommandId::tolve_signin_state,
                        CommandId::tolve_update_install, CommandId::tolve_open_app_window}) {
    EXPECT_FALSE(runs_as_task(id)) << command_name(id);
  }
}

}  // namespace
