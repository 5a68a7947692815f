/*
 * Checks the update sequence up to the hand-over: update_begin() cleans the name and creates an
 * empty file in a private folder, update_chunk() decodes base64 and appends, and update_install()
 * checks the size, starts the installer and asks the shell to exit a little later. All three share
 * an UpdateSlot that holds the download in progress, so a begin has to come first, and a new begin
 * replaces the old download. The flow tests use real files in a temporary folder and fake programs
 * on PATH; the name, base64, percentage and launch rules are also tested on their own.
 */
#include "shell_core/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "platform/command_line.h"
#include "support.h"

namespace {

using namespace tolve::shell_core;
using shell_core_test::FakeBin;
using shell_core_test::read_file;
using shell_core_test::ScopedEnv;
using shell_core_test::TempDir;
namespace fs = std::filesystem;

// The rows imply an order of steps: take what follows the last slash or backslash, drop characters
// outside a small ASCII set, strip dots at both ends, then check for emptiness, device names and
// the ending. So two Arabic letters and .exe shrink to .exe, then to exe, which has no ending left
// and is refused as an unsupported kind.
TEST(CleanInstallerName, KeepsEveryNameInsideTheUpdateFolder) {
  struct Case {
    std::string filename, result;
  };
  const Case cases[] = {
      {"../../x/Setup.EXE", "Setup.EXE"},
      {"C:\\Downloads\\my setup (2).exe", "mysetup2.exe"},
      {"setup.exe.", "setup.exe"},
      {"..setup.msi..", "setup.msi"},
      {"tool.AppImage", "tool.AppImage"},
      {"pkg_1.0-2.deb", "pkg_1.0-2.deb"},
      {"/abs/path/x.deb", "x.deb"},
      {"..\\..\\Windows\\evil.exe", "evil.exe"},
      {"a/..", "bad installer name"},
      {"...", "bad installer name"},
      {"downloads/", "bad installer name"},
      {"folder\\", "bad installer name"},
      {"", "bad installer name"},
      {"\u0633\u062a\u0627\u067e", "bad installer name"},    // non-ASCII letters only
      {"\u0633\u062a.exe", "unsupported installer kind"},     // leading dot removed: no ending left
      {"CON.exe", "bad installer name"},
      {"nul.msi", "bad installer name"},
      {"com1.exe", "bad installer name"},
      {"Lpt9.setup.deb", "bad installer name"},
      {"console.exe", "console.exe"},
      {"com0.exe", "com0.exe"},
      {"setup.zip", "unsupported installer kind"},
      {"setup.exe.zip", "unsupported installer kind"},
      {"setupexe", "unsupported installer kind"},
  };
  for (const auto& c : cases) {
    auto r = clean_installer_name(c.filename);
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.filename;
  }
  // Dropped characters close up: a blank inside the ending does not keep it from matching.
  EXPECT_EQ(*clean_installer_name("setup.ex e"), "setup.exe");

  // 124 letters and the 4 characters of .exe make 128, the longest name accepted; one more is
  // refused.
  const std::string at_limit = std::string(124, 'a') + ".exe";
  EXPECT_EQ(*clean_installer_name(at_limit), at_limit);
  EXPECT_EQ(clean_installer_name("a" + at_limit).error(), "bad installer name");
  EXPECT_EQ(*clean_installer_name("..." + at_limit + "..."), at_limit);  // dots do not count
}

// Blanks, tabs, CR and LF are skipped, the first = ends the data, and other foreign characters
// before it refuse the whole chunk. Leftover bits that do not fill a byte are dropped: QQ holds 12
// bits and gives one byte, Q holds 6 and gives none. In +/+/ the values 62, 63, 62, 63 join to FB
// FF BF.
TEST(DecodeBase64, ByTheRulesOfTheChunkCommand) {
  using Bytes = std::vector<std::uint8_t>;
  const auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  struct Case {
    std::string data;
    std::optional<Bytes> out;
  };
  const Case cases[] = {
      {"QUJD", bytes("ABC")},
      {" Q U\tJ\r\nD ", bytes("ABC")},
      {"QUJD=!!", bytes("ABC")},
      {"QUI", bytes("AB")},
      {"QUI=", bytes("AB")},
      {"QQ", bytes("A")},
      {"QQ==", bytes("A")},
      {"Q", bytes("")},
      {"", bytes("")},
      {"=QUJD", bytes("")},
      {"QUJDRA", bytes("ABCD")},
      {"+/+/", Bytes{0xFB, 0xFF, 0xBF}},
      {"AAAA", Bytes{0, 0, 0}},
      {"////", Bytes{0xFF, 0xFF, 0xFF}},
      {"QUJD-", std::nullopt},
      {"QUJ_", std::nullopt},
      {"QU.D", std::nullopt},
      {"QUJD\v", std::nullopt},
      {"QUJD\xc3\xa9", std::nullopt},
      {std::string("QU\0D", 4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.data), c.out) << c.data;
}

// A total of 0 gives -1, as there is nothing to divide by. Otherwise 125 of 1000 is 12.5 and
// rounds to 13, and counts above the total stay at 100.
TEST(UpdatePercent, RoundedHalfAwayFromZeroAndCapped) {
  EXPECT_EQ(update_percent(125, 1000), 13);
  EXPECT_EQ(update_percent(250, 1000), 25);
  EXPECT_EQ(update_percent(124, 1000), 12);
  EXPECT_EQ(update_percent(994, 1000), 99);
  EXPECT_EQ(update_percent(995, 1000), 100);  // 99.5
  EXPECT_EQ(update_percent(999, 1000), 100);
  EXPECT_EQ(update_percent(1200, 1000), 100);
  EXPECT_EQ(update_percent(0, 1000), 0);
  EXPECT_EQ(update_percent(500, 0), -1);
  EXPECT_EQ(update_percent(0, 0), -1);
  EXPECT_EQ(update_percent(UINT64_MAX, 1), 100);
}

TEST(UpdateProgress, PayloadMembersInOrderWithoutWhiteSpace) {
  EXPECT_EQ((UpdateProgress{250, 1000, 25}.to_text()), R"({"received":250,"total":1000,"percent":25})");
  EXPECT_EQ((UpdateProgress{3, 0, -1}.to_text()), R"({"received":3,"total":0,"percent":-1})");
}

// Records the deferred exit request.
struct ExitProbe {
  struct State {
    std::atomic<int> requests{0};
    std::chrono::steady_clock::time_point at;
  };
  // Shared with the callable that requester() returns, so a deferred request that fires after the
  // probe is gone still writes to live memory.
  std::shared_ptr<State> state = std::make_shared<State>();

  ExitRequester requester() const {
    return {[s = state] {
              // The time is stored before the counter is raised: a reader that has seen the
              // counter above zero can then read the plain time_point without a data race.
              s->at = std::chrono::steady_clock::now();
              s->requests.fetch_add(1);
              // True reports the request as delivered, so the second callable, the clean-up, must
              // not run.
              return true;
            },
            [] { ADD_FAILURE() << "clean-up without need"; }};
  }
  bool wait(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (state->requests.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return state->requests.load() > 0;
  }
};

// Every update test runs against its own temporary directory and its own fake programs.
class UpdateFlow : public ::testing::Test {
 protected:
  TempDir temp;
  // Declared after temp because it uses its path; members are destroyed in reverse, so the
  // override ends before the folder goes.
  ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
  FakeBin bin;
  UpdateSlot slot;

  fs::path folder() const { return temp.path() / "tolve-update"; }

  std::string begin(const std::string& name, std::uint64_t total = 0) {
    auto r = update_begin(slot, name, total);
    EXPECT_TRUE(r) << r.error();
    return r ? r->get<std::string>() : "";
  }
  UpdateChunk chunk(const std::string& data) {
    auto r = update_chunk(slot, data);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : UpdateChunk{};
  }
  // Encodes without = padding, which the decoder accepts. The byte A (01000001) gives 010000,
  // letter Q, and leaves 01, which is filled up to 010000, Q again: QQ.
  static std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const unsigned char b : bytes) {
      acc = (acc << 8) | b;
      bits += 8;
      while (bits >= 6) out += kAlphabet[(acc >> (bits -= 6)) & 63];
    }
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
  }
};

TEST_F(UpdateFlow, BeginCreatesAnEmptyPrivateFileAndChunksAppend) {
  const std::string path = begin("../../x/Setup.EXE");
  EXPECT_EQ(path, (folder() / "Setup.EXE").string());
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The answer is the running byte count, not the size of this chunk: 3, 6, 9. The refused chunk
  // further down adds nothing, so the empty one still reports 9.
  auto first = chunk("QUJD");
  EXPECT_EQ(first.answer, 3);
  EXPECT_EQ(first.progress.to_text(), R"({"received":3,"total":0,"percent":-1})");
  EXPECT_EQ(chunk(" Q U\nJ D\r\n").answer, 6);
  EXPECT_EQ(chunk("QUJD=!!").answer, 9);
  EXPECT_EQ(update_chunk(slot, "QUJD-").error(), "bad base64");
  auto empty = chunk("");
  EXPECT_EQ(empty.answer, 9);
  EXPECT_EQ(empty.progress.to_text(), R"({"received":9,"total":0,"percent":-1})");
  EXPECT_EQ(read_file(path), "ABCABCABC");
}

TEST_F(UpdateFlow, RefusedNamesTouchNothing) {
  EXPECT_EQ(update_begin(slot, "...", 0).error(), "bad installer name");
  EXPECT_EQ(update_begin(slot, "downloads/", 0).error(), "bad installer name");
  EXPECT_EQ(update_begin(slot, "setup.zip", 0).error(), "unsupported installer kind");
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(update_chunk(slot, "QUJD").error(), "no download in progress");
  EXPECT_EQ(update_install(slot, {}).error(), "no download in progress");
}

TEST_F(UpdateFlow, ProgressAgainstTheAnnouncedTotal) {
  begin("setup.deb", 1000);
  EXPECT_EQ(chunk(base64(std::string(125, 'x'))).progress.to_text(),
            R"({"received":125,"total":1000,"percent":13})");
  // 125 + 874 = 999 bytes are 99.9 percent and round to 100, so the percentage does not prove that
  // the download is complete; install has to compare the byte counts.
  EXPECT_EQ(chunk(base64(std::string(874, 'x'))).progress.percent, 100);  // 999 bytes
  auto over = chunk(base64(std::string(201, 'x')));
  EXPECT_EQ(over.answer, 1200);
  EXPECT_EQ(over.progress.percent, 100);
  ExitProbe exit;
  EXPECT_EQ(update_install(slot, exit.requester()).error(), "size mismatch");
  EXPECT_TRUE(bin.calls().empty());
}

TEST_F(UpdateFlow, InstallNeedsTheWholeFile) {
  bin.add("xdg-open");
  ExitProbe exit;
  const std::string path = begin("setup.deb");
  EXPECT_EQ(update_install(slot, exit.requester()).error(), "incomplete download");  // empty

  chunk("QUJD");
  // Four bytes on disk against three received: install looks at the file itself, not just at the
  // counter.
  shell_core_test::write_file(path, "ABCD");  // not what was received
  EXPECT_EQ(update_install(slot, exit.requester()).error(), "incomplete download");
  fs::remove(path);
  EXPECT_EQ(update_install(slot, exit.requester()).error(), "incomplete download");
  EXPECT_FALSE(update_chunk(slot, "QUJD")) << "the file is not created again by a chunk";
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(bin.calls().empty());
  EXPECT_EQ(exit.state->requests.load(), 0);
}

TEST_F(UpdateFlow, BeginAgainRestartsTheDownload) {
  const std::string first = begin("setup.deb", 6);
  chunk("QUJD");
  EXPECT_EQ(begin("setup.deb", 3), first);
  EXPECT_EQ(fs::file_size(first), 0u);
  // The count is 3 again rather than 6, because a begin with the same name empties the file and
  // resets the record.
  EXPECT_EQ(chunk("QUJD").answer, 3);

  const std::string second = begin("other.deb");
  EXPECT_EQ(read_file(first), "ABC");  // the replaced download's file stays
  EXPECT_EQ(chunk("QQ").answer, 1);
  EXPECT_EQ(read_file(second), "A");
}

TEST_F(UpdateFlow, DebIsHandedToXdgOpenThenTheShellExits) {
  bin.add("xdg-open");
  ExitProbe exit;
  const std::string path = begin("pkg.deb", 3);
  chunk("QUJD");
  // Taken before the install, so the measured span includes starting the program; the bounds allow
  // for a delay of about one second and a slow machine.
  const auto started = std::chrono::steady_clock::now();
  auto r = update_install(slot, exit.requester());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, path);
  EXPECT_EQ(bin.wait_for_calls(1), std::vector<std::string>{"[xdg-open][" + path + "]"});
  EXPECT_EQ(exit.state->requests.load(), 0);
  ASSERT_TRUE(exit.wait(std::chrono::seconds(5)));
  EXPECT_GE(exit.state->at - started, std::chrono::milliseconds(900));
  EXPECT_LT(exit.state->at - started, std::chrono::milliseconds(4000));
  EXPECT_EQ(exit.state->requests.load(), 1);
}

TEST_F(UpdateFlow, AppImageIsMadeExecutableAndRunItself) {
  const std::string path = begin("tool.AppImage");
  // The download is itself a script that records its start.
  const std::string program = bin.script_text("tool.AppImage");
  // The parts are encoded separately and 10 is not a multiple of 3, so the first chunk ends in an
  // incomplete base64 group and each chunk has to decode on its own.
  chunk(base64(program.substr(0, 10)));
  chunk(base64(program.substr(10)));
  // The execute bit is missing until install adds it, so a partial download cannot be run
  // directly.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
  ExitProbe exit;
  auto r = update_install(slot, exit.requester());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, path);
  EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(bin.wait_for_calls(1), std::vector<std::string>{"[tool.AppImage]"});
  EXPECT_TRUE(exit.wait(std::chrono::seconds(3)));
}

TEST_F(UpdateFlow, ExeAndMsiGoThroughTheCommandShell) {
  bin.add("cmd");
  for (const std::string name : {"Setup.EXE", "setup.msi"}) {
    const std::string path = begin(name);
    chunk("QUJD");
    ExitProbe exit;
    auto r = update_install(slot, exit.requester());
    ASSERT_TRUE(r) << r.error();
    // The start command takes a quoted first argument as a window title, so an empty one has to
    // come before the path.
    EXPECT_EQ(bin.wait_for_calls(1).back(), "[cmd][/C][start][][" + path + "][/S][/UPDATE][/R]");
    EXPECT_TRUE(exit.wait(std::chrono::seconds(3)));
    // Removing the log lets wait_for_calls(1) in the next turn see that turn's call and not the
    // earlier one.
    fs::remove(bin.log());
  }
}

TEST_F(UpdateFlow, InstallerThatCannotStartKeepsTheShellRunning) {
  ExitProbe exit;
  begin("pkg.deb");  // no xdg-open on PATH
  chunk("QUJD");
  auto r = update_install(slot, exit.requester());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to start installer: No such file or directory");
  // Longer than the delay of about one second that follows a successful start, so a request
  // scheduled in spite of the failure would have arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(exit.state->requests.load(), 0);
}

TEST_F(UpdateFlow, FolderThatIsNotTheUsersOwnIsRefused) {
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), folder());
  EXPECT_EQ(update_begin(slot, "setup.deb", 0).error(), "unsafe update folder");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  fs::remove(folder());

  // A folder of the user's own that others could write into is made private.
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::all);
  begin("setup.deb");
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);

  // The file itself is never opened through a symbolic link.
  const fs::path victim = elsewhere.path() / "victim";
  shell_core_test::write_file(victim, "keep");
  fs::remove(folder() / "setup.deb");
  fs::create_symlink(victim, folder() / "setup.deb");
  // A begin empties an existing file, so following the link would wipe the content that the next
  // line finds unchanged.
  EXPECT_FALSE(update_begin(slot, "setup.deb", 0));
  EXPECT_EQ(read_file(victim), "keep");
}

TEST_F(UpdateFlow, BrokenSlotAnswersStatePoisoned) {
  begin("setup.deb");
  // The exception does not reach the caller: with_record() turns it into an error result and marks
  // the slot, and later calls that need the lock answer the same error.
  auto r = slot.with_record([](std::optional<UpdateDownload>&) -> tolve::Result<void> {
    throw std::runtime_error("fails while holding the lock");
  });
  EXPECT_EQ(r.error(), "state poisoned");
  EXPECT_TRUE(slot.poisoned());
  EXPECT_EQ(update_begin(slot, "next.deb", 0).error(), "state poisoned");
  EXPECT_TRUE(fs::exists(folder() / "next.deb"));  // created before the lock was taken
  EXPECT_EQ(update_chunk(slot, "QUJD").error(), "state poisoned");
  EXPECT_EQ(update_chunk(slot, "-").error(), "bad base64");  // decoded before the lock
  EXPECT_EQ(update_install(slot, {}).error(), "state poisoned");
}

TEST(InstallerLaunch, CommandShellLineForAWindowsPath) {
  const fs::path file = "C:\\Users\\John Smith\\AppData\\Local\\Temp\\tolve-update\\setup.exe";
  const InstallerLaunch plan = plan_installer_launch(file);
  EXPECT_TRUE(plan.spec.no_window);
  EXPECT_FALSE(plan.make_executable);
  EXPECT_EQ(plan.spec.out, tolve::platform::Stdio::Null);
  EXPECT_EQ(plan.spec.err, tolve::platform::Stdio::Null);
  EXPECT_EQ(plan.spec.in, tolve::platform::Stdio::Inherit);
  // The path with a blank and the empty title are quoted, plain words are not; without quotation
  // marks the path would break at the blank in John Smith.
  auto line = tolve::platform::windows_command_line(plan.spec.program, plan.spec.args);
  ASSERT_TRUE(line) << line.error();
  EXPECT_EQ(*line,
            "cmd /C start \"\" \"C:\\Users\\John Smith\\AppData\\Local\\Temp\\tolve-update\\setup.exe\" "
            "/S /UPDATE /R");
}

// A temporary directory whose name holds cmd syntax must not add a command to the hand-off.
TEST(InstallerLaunch, CommandShellCannotBeMadeToRunMore) {
  struct Case {
    std::string dir;
    bool refused;  // cmd expands % and ! even inside quotation marks
  };
  // Characters such as &, |, ^, < and > lose their meaning inside quotation marks, so those paths
  // are accepted. A quotation mark in the path would end the quoted word early and is refused like
  // % and !.
  const Case cases[] = {{"C:\\Users\\a&calc", false},   {"C:\\Users\\a|calc", false},
                        {"C:\\Users\\a^b(c)", false},   {"C:\\Users\\a;b,c=d<e>f", false},
                        {"C:\\Users\\%PATH%", true},    {"C:\\Users\\a!b!", true},
                        {"C:\\Users\\x\"&calc&\"", true}};
  for (const auto& c : cases) {
    const std::string path = c.dir + "\\tolve-update\\setup.msi";
    const InstallerLaunch plan = plan_installer_launch(path);
    auto line = tolve::platform::windows_command_line(plan.spec.program, plan.spec.args);
    ASSERT_EQ(!line, c.refused) << c.dir;
    // Accepted: the path is one quoted word, which cmd takes literally.
    if (line) {
      EXPECT_EQ(*line, "cmd /C start \"\" \"" + path + "\" /S /UPDATE /R");
    }
  }
  // Other kinds never pass through the command shell.
  const InstallerLaunch deb = plan_installer_launch("/tmp/a&b/tolve-update/setup.deb");
  EXPECT_EQ(deb.spec.program, "xdg-open");
  EXPECT_EQ(deb.spec.args, std::vector<std::string>{"/tmp/a&b/tolve-update/setup.deb"});
  EXPECT_FALSE(deb.spec.no_window);
  const InstallerLaunch image = plan_installer_launch("/tmp/tolve-update/tool.AppImage");
  EXPECT_EQ(image.spec.program, "/tmp/tolve-update/tool.AppImage");
  EXPECT_TRUE(image.spec.args.empty());
  EXPECT_TRUE(image.make_executable);
}

TEST(DeferredExit, EndsTheProcessWhenTheRequestCannotBeDelivered) {
  // This style runs the test binary anew for the child, which therefore does not inherit the state
  // of a process that may already have several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The request answers false, so the clean-up runs and the process ends with 0. The exit with 7
  // is reached if the deferred exit has not happened within 5 seconds, and makes the test fail
  // instead of hang.
  EXPECT_EXIT(
      {
        start_deferred_exit({[] { return false; }, [] { std::fputs("cleaned up\n", stderr); }},
                            std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "cleaned up");
}

}  // namespace
