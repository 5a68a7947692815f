// Self-update in the real shell: a page hands the shell an installer in base64 pieces that it
// makes itself, every window hears the progress, and the shell starts the installer by its
// kind and leaves. The shell's TMPDIR is private to each test; `cmd` and `xdg-open` are
// recording stand-ins on its PATH.
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "session.h"

namespace tolve::e2e::cmd {
namespace {

using Clock = std::chrono::steady_clock;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A chunk of `n` bytes "x", encoded by the page itself.
std::string chunk_of(int n) {
  return "return await window.__SHELL__.core.invoke('tolve_update_chunk', "
         "{ data: btoa('x'.repeat(" + std::to_string(n) + ")) });";
}

// Starts recording the progress events in the agent's page.
const char* kListen = R"(
  window.__progress = [];
  await window.__SHELL__.event.listen("tolve://update-progress", (e) => {
    window.__progress.push({ event: e.event, text: JSON.stringify(e.payload) });
  });
  return true;)";

// The progress events that the agent's page heard, once it heard `count` of them.
json heard(Session& s, const std::string& agent, std::size_t count) {
  json events;
  eventually(
      [&] {
        auto r = s.eval(agent, "return window.__progress;");
        events = r.ok ? r.value : json();
        return events.is_array() && events.size() >= count;
      },
      10s);
  return events;
}

// A progress payload as pages receive it: the members in the order received, total, percent.
std::string progress(std::uint64_t received, std::uint64_t total, int percent) {
  return "{\"received\":" + std::to_string(received) + ",\"total\":" + std::to_string(total) +
         ",\"percent\":" + std::to_string(percent) + "}";
}

TEST(ShellUpdate, FileNamesAreCleanedIntoThePrivateUpdateFolder) {
  Session s;
  s.start();
  const fs::path folder = s.tmp() / "tolve-update";
  EXPECT_REJECTS(s.invoke("main", "tolve_update_chunk", {{"data", "QUJD"}}), "no download in progress");
  EXPECT_REJECTS(s.invoke("main", "tolve_update_install"), "no download in progress");

  struct Refused {
    std::string filename, answer;
  };
  for (const Refused& c : {
           Refused{"...", "bad installer name"},
           Refused{"downloads/", "bad installer name"},
           Refused{"C:\\Downloads\\", "bad installer name"},
           Refused{"", "bad installer name"},
           Refused{std::string(125, 'a') + ".deb", "bad installer name"},  // 129 bytes
           Refused{"setup.zip", "unsupported installer kind"},
           Refused{"setup.exe.zip", "unsupported installer kind"},
       }) {
    EXPECT_REJECTS(s.invoke("main", "tolve_update_begin", {{"filename", c.filename}}), c.answer)
        << "\"" << c.filename << "\"";
  }
  EXPECT_REJECTS_STARTING(s.invoke("main", "tolve_update_begin", {{"filename", "a.deb"}, {"total", 12.5}}),
                          "invalid args `total` for command `tolve_update_begin`: ");
  EXPECT_REJECTS_STARTING(s.invoke("main", "tolve_update_begin", {{"filename", "a.deb"}, {"total", -1}}),
                          "invalid args `total` for command `tolve_update_begin`: ");
  EXPECT_FALSE(fs::exists(folder)) << "a refused name created the folder";

  struct Accepted {
    std::string filename, file;
  };
  std::set<std::string> files;
  for (const Accepted& c : {
           Accepted{"../../x/Setup.EXE", "Setup.EXE"},
           Accepted{"C:\\Downloads\\my setup (2).exe", "mysetup2.exe"},
           Accepted{"setup.exe.", "setup.exe"},
           Accepted{"tool.AppImage", "tool.AppImage"},
           Accepted{"\xD9\x86\xD8\xB3\xD8\xAE\xD9\x87-1.0_2.deb", "-1.0_2.deb"},
           Accepted{std::string(124, 'a') + ".msi", std::string(124, 'a') + ".msi"},  // 128 bytes
       }) {
    EXPECT_RESOLVES(s.invoke("main", "tolve_update_begin", {{"filename", c.filename}, {"total", 10}}),
                    (folder / c.file).string())
        << "\"" << c.filename << "\"";
    files.insert(c.file);
  }
  std::set<std::string> listed;
  for (const auto& e : fs::directory_iterator(folder)) {
    listed.insert(e.path().filename().string());
    EXPECT_TRUE(e.is_regular_file());
    EXPECT_EQ(e.file_size(), 0u) << e.path();
  }
  EXPECT_EQ(listed, files);
  EXPECT_FALSE(fs::exists(s.root() / "x")) << "a name climbed out of the update folder";
  EXPECT_FALSE(fs::exists(s.root() / "t" / "x")) << "a name climbed out of the update folder";
  // The temporary directory is shared with other users: nobody else may enter the folder.
  const auto perms = fs::status(folder).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// The base64 rules through the real command, and the progress events in every window that
// listens (the main window and an extra window), each payload as JSON.stringify gives it.
TEST(ShellUpdate, Base64PiecesAndProgressEventsReachEveryWindow) {
  Session s;
  s.start();
  ASSERT_TRUE(s.open_agent_window("battle", {{"label", "tolve-battle-x"}}));
  EXPECT_RESOLVES(s.eval("main", kListen), true);
  EXPECT_RESOLVES(s.eval("battle", kListen), true);

  const fs::path file = s.tmp() / "tolve-update" / "b64.deb";
  EXPECT_RESOLVES(s.invoke("main", "tolve_update_begin", {{"filename", "b64.deb"}}), file.string());
  struct Piece {
    std::string data;
    json answer;  // the count after it, or the error text
    bool ok;
  };
  for (const Piece& p : {
           Piece{"QUJD", 3, true},
           Piece{" QU\tJD\r\n", 6, true},
           Piece{"QUJD=!!", 9, true},
           Piece{"QUJD-", "bad base64", false},
           Piece{"QUJD_", "bad base64", false},
           Piece{"QUJD\xC3\xA9", "bad base64", false},
           Piece{"", 9, true},
           Piece{"QUI", 11, true},
           Piece{"QQ", 12, true},
           Piece{"Q", 12, true},
       }) {
    auto r = s.invoke("main", "tolve_update_chunk", {{"data", p.data}});
    if (p.ok) {
      EXPECT_RESOLVES(r, p.answer) << "\"" << p.data << "\"";
    } else {
      EXPECT_REJECTS(r, p.answer.get<std::string>()) << "\"" << p.data << "\"";
    }
  }
  EXPECT_EQ(file_text(file), "ABCABCABCABA");

  // With a total, the percentage rounds half away from zero and stops at 100.
  EXPECT_RESOLVES(s.invoke("main", "tolve_update_begin", {{"filename", "pct.deb"}, {"total", 1000}}),
                  (s.tmp() / "tolve-update" / "pct.deb").string());
  EXPECT_RESOLVES(s.eval("main", chunk_of(125)), 125);
  EXPECT_RESOLVES(s.eval("battle", chunk_of(874)), 999);
  EXPECT_RESOLVES(s.eval("main", chunk_of(201)), 1200);
  EXPECT_REJECTS(s.invoke("main", "tolve_update_install"), "size mismatch");

  json want = json::array();
  for (int received : {3, 6, 9, 9, 11, 12, 12}) want.push_back(progress(received, 0, -1));
  want.push_back(progress(125, 1000, 13));
  want.push_back(progress(999, 1000, 100));
  want.push_back(progress(1200, 1000, 100));
  for (const char* agent : {"main", "battle"}) {
    SCOPED_TRACE(agent);
    json events = heard(s, agent, want.size());
    ASSERT_TRUE(events.is_array());
    json texts = json::array();
    for (const json& e : events) {
      EXPECT_EQ(e["event"], "tolve://update-progress");
      texts.push_back(e["text"]);
    }
    EXPECT_EQ(texts, want);
  }
}

// Recording stand-ins for the programs that start installers.
std::string recorder(const fs::path& log) {
  return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string() + "'";
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs the install step and gives when the shell ended after it (steady clock), once its
// answer `path` has come back; checks the exit code 0 and the delay of about 0.9 s.
void install_and_leave(Session& s, const fs::path& path) {
  const auto asked = Clock::now();
  const long id = s.pages().queue("main", {{"invoke", "tolve_update_install"}});
  auto answer = s.pages().wait_result(id, 5s);
  ASSERT_TRUE(answer) << "no answer before the shell left";
  EXPECT_EQ((*answer)["value"], path.string()) << answer->dump();
  ASSERT_TRUE(eventually([&] { return !s.shell().running(); }, 15s)) << "the shell stays";
  const auto left = Clock::now() - asked;
  EXPECT_GE(left, 850ms) << "the shell left before its 0.9 s";
  EXPECT_LE(left, 6s) << "the shell took far longer than 0.9 s to leave";
  const auto ended = s.shell().wait(5s);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.signal, 0);
}

// Failed installs leave the download in place, so the page can go on; a .deb goes to the
// desktop's opener.
TEST(ShellUpdate, IncompleteAndMismatchedDownloadsThenADebGoesToTheOpener) {
  Session s;
  const fs::path opened = s.root() / "xdg-open.args";
  s.bin().add("xdg-open", recorder(opened));
  s.start();
  const fs::path file = s.tmp() / "tolve-update" / "pkg.deb";
  auto begin = [&](int total) {
    EXPECT_RESOLVES(s.invoke("main", "tolve_update_begin", {{"filename", "pkg.deb"}, {"total", total}}),
                    file.string());
  };
  begin(0);
  EXPECT_REJECTS(s.invoke("main", "tolve_update_install"), "incomplete download");  // empty
  EXPECT_RESOLVES(s.invoke("main", "tolve_update_chunk", {{"data", "QUJD"}}), 3);

  begin(5);  // starts over: the same file is emptied
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_RESOLVES(s.invoke("main", "tolve_update_chunk", {{"data", "QUJD"}}), 3);
  EXPECT_REJECTS(s.invoke("main", "tolve_update_install"), "size mismatch");
  fs::remove(file);
  EXPECT_REJECTS(s.invoke("main", "tolve_update_install"), "incomplete download");
  EXPECT_REJECTS(s.invoke("main", "tolve_update_chunk", {{"data", "QUI"}}), "No such file or directory");
  EXPECT_FALSE(fs::exists(file)) << "a chunk created the missing file";

  begin(5);
  EXPECT_RESOLVES(s.invoke("main", "tolve_update_chunk", {{"data", "QUJD"}}), 3);
  EXPECT_RESOLVES(s.invoke("main", "tolve_update_chunk", {{"data", "QUI"}}), 5);
  EXPECT_FALSE(fs::exists(opened));
  install_and_leave(s, file);
  EXPECT_EQ(lines_of(opened), std::vector<std::string>{file.string()});
  EXPECT_EQ(file_text(file), "ABCAB") << "the installer's file stays";
}

// The downloaded file is given its owner's execute permission and runs by itself.
TEST(ShellUpdate, AnAppImageRunsAndTheShellLeavesWithCodeZero) {
  Session s;
  s.start();
  const fs::path file = s.tmp() / "tolve-update" / "tool.AppImage";
  const fs::path ran = s.tmp() / "installer-ran";
  EXPECT_RESOLVES(s.eval("main", R"(
    const script = '#!/bin/sh\nprintf "%s|%s" "$#" "$0" > "$TMPDIR/installer-ran"\n';
    const core = window.__SHELL__.core;
    await core.invoke("tolve_update_begin", { filename: "tool.AppImage", total: script.length });
    return await core.invoke("tolve_update_chunk", { data: btoa(script) }) === script.length;)"),
                  true);
  install_and_leave(s, file);
  ASSERT_TRUE(eventually([&] { return fs::exists(ran); }, 5s)) << "the installer did not run";
  EXPECT_EQ(file_text(ran), "0|" + file.string()) << "run without arguments";
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Windows installers go through `cmd start`; without `cmd` the install fails and the shell
// stays. The stand-in `cmd` is put on PATH only after that first try.
TEST(ShellUpdate, AnExeGoesThroughCmdAndWithoutItTheShellStays) {
  Session s;
  s.start();
  const fs::path file = s.tmp() / "tolve-update" / "setup.exe";
  EXPECT_RESOLVES(s.invoke("main", "tolve_update_begin", {{"filename", "setup.exe"}}), file.string());
  EXPECT_RESOLVES(s.invoke("main", "tolve_update_chunk", {{"data", "TVo="}}), 2);
  EXPECT_REJECTS(s.invoke("main", "tolve_update_install"),
                 "Failed to start installer: No such file or directory");
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(s.shell().running()) << "the shell left although no installer started";
  EXPECT_RESOLVES(s.eval("main", "return 3;"), 3);

  const fs::path args = s.root() / "cmd.args";
  s.bin().add("cmd", recorder(args));
  install_and_leave(s, file);
  EXPECT_EQ(lines_of(args),
            (std::vector<std::string>{"/C", "start", "", file.string(), "/S", "/UPDATE", "/R"}));
}

}  // namespace
}  // namespace tolve::e2e::cmd
