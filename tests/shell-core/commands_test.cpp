#include "shell_core/commands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tolve::shell_core::CommandId;
using tolve::shell_core::kCommandCount;
using tolve::shell_core::kCommands;
using tolve::shell_core::match_command;
using tolve::shell_core::Runs;

TEST(MatchCommand, EveryNameMatchesItsOwnCommand) {
  for (CommandId id = 0; id < kCommandCount; ++id) {
    EXPECT_EQ(match_command(kCommands[id].name), id) << kCommands[id].name;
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
                                 std::string("tolve_signin_forget_heree"),
                                 std::string("kelvo_devtools")}) {
    EXPECT_EQ(match_command(name), std::nullopt) << '"' << name << '"';
  }
}

TEST(MatchCommand, ForgetAndForgetHereAreToldApartByLength) {
  const auto forget = match_command("tolve_signin_forget");
  const auto forget_here = match_command("tolve_signin_forget_here");
  ASSERT_TRUE(forget && forget_here);
  EXPECT_NE(*forget, *forget_here);
  EXPECT_EQ(kCommands[*forget].name, "tolve_signin_forget");
  EXPECT_EQ(kCommands[*forget_here].name, "tolve_signin_forget_here");
}

// The dispatcher runs each command as its row says.
TEST(RunsAsTask, OnlyWindowOpenWindowAndSigninChanges) {
  for (const char* name : {"tolve_window_ctl", "tolve_open_window", "tolve_signin_mint",
                           "tolve_signin_share", "tolve_signin_forget", "tolve_signin_forget_here"}) {
    const auto id = match_command(name);
    ASSERT_TRUE(id) << name;
    EXPECT_EQ(kCommands[*id].runs, Runs::as_task) << name;
  }
  for (const char* name : {"tts_stop", "tts_speak", "tts_available", "tolve_gate_open",
                           "tolve_gate_show", "tolve_app_ready", "tolve_update_begin",
                           "tolve_update_chunk", "tolve_signin_state", "tolve_update_install",
                           "tolve_open_app_window"}) {
    const auto id = match_command(name);
    ASSERT_TRUE(id) << name;
    EXPECT_EQ(kCommands[*id].runs, Runs::at_once) << name;
  }
}

}  // namespace
