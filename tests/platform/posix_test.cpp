// What only the POSIX implementation does: the locale variables and reaping detached children.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "platform/system.h"
#include "support.h"

using namespace tolve::platform;
using namespace platform_test;
using namespace std::chrono_literals;

namespace {

// Sets or clears environment variables for one test and puts the old values back.
class Env {
 public:
  // The old value is copied before anything changes, because setenv may invalidate the pointer
  // that getenv returned. An unset variable is saved as nullopt, apart from an empty one.
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
  }
  ~Env() {
    // Newest first, so that a name set several times ends with its first saved value: TMPDIR set
    // to A, then B, saved the original and then A, and the original must be applied last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& v) {
    if (v) ::setenv(name.c_str(), v->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An empty variable counts as unset and the search moves on. "C" does not: it settles the answer
// at 0x0409 although both later variables name fa_IR.
TEST(PosixLanguage, FirstNonEmptyOfLcAllLcMessagesLang) {
  using V = std::optional<std::string>;
  const struct {
    V lc_all, lc_messages, lang;
    std::uint16_t id;
  } cases[] = {
      {"fa_IR.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8", 0x0429},
      {"", "de_DE.UTF-8", "fa_IR.UTF-8", 0x0407},
      {std::nullopt, "", "ar_EG.UTF-8", 0x0C01},
      {std::nullopt, std::nullopt, "en_GB.UTF-8", 0x0809},
      {"", "", "", 0x0409},
      {std::nullopt, std::nullopt, std::nullopt, 0x0409},
      {"C", "fa_IR.UTF-8", "fa_IR.UTF-8", 0x0409},
  };
  for (const auto& c : cases) {
    Env env;
    env.set("LC_ALL", c.lc_all);
    env.set("LC_MESSAGES", c.lc_messages);
    env.set("LANG", c.lang);
    EXPECT_EQ(user_default_ui_language(), c.id)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
  }
}

TEST(PosixSystem, TempDirectoryFollowsTmpdir) {
  auto dir = scratch_dir("tmpdir");
  Env env;
  env.set("TMPDIR", dir.string() + "//");
  EXPECT_EQ(temp_directory(), dir.string());
  env.set("TMPDIR", "");
  EXPECT_EQ(temp_directory(), "/tmp");
  env.set("TMPDIR", std::nullopt);
  EXPECT_EQ(temp_directory(), "/tmp");
  std::filesystem::remove_all(dir);
}

// Children of this process that have ended but were never waited for.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // Entries that are not processes, and processes gone since the listing, have no readable stat
    // and are skipped.
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    auto close = text.rfind(')');  // the command name may hold blanks and parentheses
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    // After the name come the state and the parent's id: "70 (a b) Z 12" gives 'Z' and 12, a
    // zombie of process 12.
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == ::getpid() &&
        state == 'Z')
      ++zombies;
  }
  return zombies;
}

TEST(PosixProcess, DetachedChildrenAreReaped) {
  auto dir = scratch_dir("reaped");
  for (int i = 0; i < 3; ++i) {
    auto spec = child({"write-file", (dir / std::to_string(i)).string(), "0"});
    // child() asks for pipes, which start_detached refuses.
    spec.out = spec.err = Stdio::Null;
    ASSERT_TRUE(start_detached(spec));
  }
  for (int i = 0; i < 3; ++i) {
    for (int t = 0; t < 200 && !std::filesystem::exists(dir / std::to_string(i)); ++t)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(dir / std::to_string(i)));
  }
  int zombies = 0;
  // A child's file appears just before the child ends, so its exit and reaping may lag: allow up
  // to 2 s.
  for (int t = 0; t < 100 && (zombies = zombie_children()) != 0; ++t) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(zombies, 0);
  std::filesystem::remove_all(dir);
}

TEST(PosixProcess, ChildEndedBySignalHasNoExitCode) {
  // The shell signals itself. run still succeeds, since the child started and ended; only the code
  // of -1 tells.
  ProcessSpec spec{"sh", {"-c", "kill -TERM $$"}};
  auto done = run(spec);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->exit_code, -1);
}

}  // namespace
