// The window commands in the real shell, seen from the window manager of the private display:
// tolve_window_ctl on the calling window, extra windows (tolve_open_window) and a second copy
// of the shell (tolve_open_app_window).
#include <signal.h>

#include <cstdlib>
#include <fstream>

#include "session.h"

namespace tolve::e2e::cmd {
namespace {

bool normal(const WindowInfo& w) { return w.viewable && !w.maximized && !w.fullscreen; }

// The window's frame stands in the middle of the work area (within a few pixels: the window
// manager rounds, and the frame is not the same on every side).
void expect_centred(unsigned long id) {
  auto area = desk::work_area();
  ASSERT_TRUE(area);
  std::optional<desk::Rect> outer;
  const bool centred = eventually(
      [&] {
        outer = desk::outer_rect(id);
        return outer && std::abs(outer->center_x() - area->center_x()) <= 4 &&
               std::abs(outer->center_y() - area->center_y()) <= 4;
      },
      5s);
  EXPECT_TRUE(centred) << "frame at " << (outer ? outer->x : -1) << "," << (outer ? outer->y : -1)
                       << " size " << (outer ? outer->width : -1) << "x"
                       << (outer ? outer->height : -1) << " in a work area of " << area->width
                       << "x" << area->height;
}

// "size" undoes fullscreen and maximized and gives a normal window of the asked size, centred.
TEST(ShellWindowCtl, SizeGivesANormalCentredWindowFromFullscreenAndFromMaximized) {
  Session s;
  s.start();
  const unsigned long w = s.main_window();
  ASSERT_TRUE(wait_window_state(w, [](const WindowInfo& i) { return i.maximized; }, 10s)->maximized)
      << "the main window starts maximized";

  // Fullscreen on top of maximized: the window is in both states.
  EXPECT_RESOLVES(s.invoke("main", "tolve_window_ctl", {{"op", "fullscreen"}}), nullptr);
  auto state = wait_window_state(w, [](const WindowInfo& i) { return i.fullscreen; }, 10s);
  ASSERT_TRUE(state && state->fullscreen);
  EXPECT_RESOLVES(s.invoke("main", "tolve_window_ctl", {{"op", "size"}, {"width", 1000}, {"height", 700.4}}),
                  nullptr);
  state = wait_window_state(
      w, [](const WindowInfo& i) { return normal(i) && i.width == 1000 && i.height == 700; }, 10s);
  EXPECT_TRUE(state && normal(*state)) << "still maximized or fullscreen";
  EXPECT_EQ(state->width, 1000);
  EXPECT_EQ(state->height, 700);
  expect_centred(w);

  // From maximized alone, without sizes: the default 1280 x 800.
  EXPECT_RESOLVES(s.invoke("main", "tolve_window_ctl", {{"op", "maximize"}}), nullptr);
  state = wait_window_state(w, [](const WindowInfo& i) { return i.maximized; }, 10s);
  ASSERT_TRUE(state && state->maximized);
  EXPECT_RESOLVES(s.invoke("main", "tolve_window_ctl", {{"op", "size"}, {"width", nullptr}}), nullptr);
  state = wait_window_state(
      w, [](const WindowInfo& i) { return normal(i) && i.width == 1280 && i.height == 800; }, 10s);
  EXPECT_TRUE(state && normal(*state));
  EXPECT_EQ(state->width, 1280);
  EXPECT_EQ(state->height, 800);
  expect_centred(w);
}

// Sizes beyond the bounds are brought back to them. An extra window has no minimum size of its
// own (the main window keeps 480 x 360), so the lower bounds themselves show.
TEST(ShellWindowCtl, SizeIsClampedToItsBounds) {
  Session s;
  s.start();
  auto extra = s.open_agent_window("battle", {{"label", "tolve-battle-size"}});
  ASSERT_TRUE(extra);
  EXPECT_RESOLVES(s.invoke("battle", "tolve_window_ctl", {{"op", "fullscreen"}}), nullptr);
  ASSERT_TRUE(wait_window_state(extra->id, [](const WindowInfo& i) { return i.fullscreen; }, 10s)->fullscreen);
  EXPECT_RESOLVES(s.invoke("battle", "tolve_window_ctl", {{"op", "size"}, {"width", 0}, {"height", 100}}),
                  nullptr);
  auto state = wait_window_state(
      extra->id, [](const WindowInfo& i) { return normal(i) && i.width == 320 && i.height == 240; }, 10s);
  EXPECT_TRUE(normal(*state));
  EXPECT_EQ(state->width, 320);
  EXPECT_EQ(state->height, 240);
  expect_centred(extra->id);
  EXPECT_RESOLVES(s.invoke("battle", "tolve_window_ctl", {{"op", "size"}, {"width", -50}, {"height", 600}}),
                  nullptr);
  state = wait_window_state(
      extra->id, [](const WindowInfo& i) { return i.width == 320 && i.height == 600; }, 10s);
  EXPECT_EQ(state->width, 320);
  EXPECT_EQ(state->height, 600);
  expect_centred(extra->id);
  EXPECT_RESOLVES(s.invoke("battle", "tolve_window_ctl", {{"op", "size"}, {"width", 10000}, {"height", 5000}}),
                  nullptr);
  state = wait_window_state(
      extra->id, [](const WindowInfo& i) { return i.width == 7680 && i.height == 4320; }, 10s);
  EXPECT_EQ(state->width, 7680);
  EXPECT_EQ(state->height, 4320);
}

TEST(ShellWindowCtl, FramelessAndFramedSwitchTheDecorations) {
  Session s;
  s.start();
  const unsigned long w = s.main_window();
  auto framed = [&] {
    auto e = desk::frame_extents(w);
    return e && e->top > 0;
  };
  ASSERT_TRUE(eventually(framed, 10s)) << "the main window starts with a title bar";
  EXPECT_RESOLVES(s.invoke("main", "tolve_window_ctl", {{"op", "frameless"}}), nullptr);
  EXPECT_TRUE(eventually(
      [&] {
        auto e = desk::frame_extents(w);
        return e && e->left == 0 && e->right == 0 && e->top == 0 && e->bottom == 0;
      },
      10s))
      << "a frame is left";
  EXPECT_RESOLVES(s.invoke("main", "tolve_window_ctl", {{"op", "framed"}}), nullptr);
  EXPECT_TRUE(eventually(framed, 10s)) << "no title bar came back";
}

// "front" shows a window that was hidden, whether the user minimized it or another program
// withdrew it, and gives it the input focus.
TEST(ShellWindowCtl, FrontShowsAndFocusesAHiddenWindow) {
  Session s;
  s.start();
  const unsigned long w = s.main_window();
  // Another window takes the focus, so that the focus has to come back.
  auto other = s.open_agent_window("other", {{"label", "private-other"}});
  ASSERT_TRUE(other);
  ASSERT_TRUE(eventually([&] { return desk::active_window() == other->id; }, 10s));

  struct Way {
    const char* name;
    bool (*hide)(unsigned long);
  };
  for (const Way& way : {Way{"minimized", desk::iconify}, Way{"withdrawn", desk::withdraw}}) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(way.hide(w));
    ASSERT_TRUE(eventually([&] { return !window_info(w)->viewable; }, 10s)) << "still shown";
    EXPECT_RESOLVES(s.invoke("main", "tolve_window_ctl", {{"op", "front"}}), nullptr);
    EXPECT_TRUE(eventually([&] { return window_info(w)->viewable; }, 10s)) << "not shown again";
    EXPECT_TRUE(eventually([&] { return desk::active_window() == w; }, 10s)) << "no focus";
    // The next round starts with the focus elsewhere again.
    EXPECT_RESOLVES(s.invoke("other", "tolve_window_ctl", {{"op", "front"}}), nullptr);
    ASSERT_TRUE(eventually([&] { return desk::active_window() == other->id; }, 10s));
  }
}

// Words that are not one of the seven operations, and arguments of the wrong type, leave the
// window as it was; a bad width fails even an operation that does not read it.
TEST(ShellWindowCtl, UnknownOperationsAndBadArgumentsLeaveTheWindowAlone) {
  Session s;
  s.start();
  const unsigned long w = s.main_window();
  for (const char* word : {"Size", "size ", "Close", "", "restore", "minimize", "hide"}) {
    EXPECT_REJECTS(s.invoke("main", "tolve_window_ctl", {{"op", word}, {"width", 640}}),
                   "tolve_window_ctl: unknown op")
        << "op \"" << word << "\"";
  }
  EXPECT_REJECTS(s.invoke("main", "tolve_window_ctl", {{"width", 640}}),
                 "invalid args `op` for command `tolve_window_ctl`: command tolve_window_ctl "
                 "missing required key op");
  EXPECT_REJECTS_STARTING(s.invoke("main", "tolve_window_ctl", {{"op", "close"}, {"width", "640"}}),
                          "invalid args `width` for command `tolve_window_ctl`: ");
  EXPECT_REJECTS_STARTING(s.invoke("main", "tolve_window_ctl", {{"op", 7}}),
                          "invalid args `op` for command `tolve_window_ctl`: ");

  // Still there, still maximized, and still answering.
  auto state = window_info(w);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->viewable && state->maximized);
  EXPECT_RESOLVES(s.eval("main", "return 1;"), 1);
  EXPECT_TRUE(s.shell().running());
}

// ---- Extra windows --------------------------------------------------------------------------

// The page of an extra window, as its agent reported it.
json load_of(Session& s, const std::string& agent) {
  auto load = s.pages().wait_load(agent, 1s);
  return load ? *load : json();
}

TEST(ShellExtraWindows, OpensOnThePanelHostWithItsLabelTitleAndSize) {
  Session s;
  s.start();

  // A label with a blank, a slash and a non-ASCII letter keeps its ASCII letters, digits, "-"
  // and "_"; sizes below the bounds are raised; the window takes the focus.
  auto battle = s.open_agent_window(
      "battle", {{"label", "tolve-battle-x 1/\xC3\xBC"}, {"title", "Round \"one\" <1>"},
                 {"width", 100}, {"height", 100}});
  ASSERT_TRUE(battle);
  EXPECT_EQ(battle->title, "Round \"one\" <1>");
  EXPECT_EQ(battle->width, 480);
  EXPECT_EQ(battle->height, 360);
  EXPECT_FALSE(battle->maximized);
  EXPECT_TRUE(eventually([&] { return desk::active_window() == battle->id; }, 10s));
  json page = load_of(s, "battle");
  EXPECT_EQ(page["href"], agent_address("battle"));
  EXPECT_EQ(page["panel_url"], panel_address()) << "the extra window's script names the panel";
  EXPECT_RESOLVES(s.eval("battle", "return ['__VX_PANEL_URL' in window, '__VX_BOOT_LANG' in window];"),
                  json({true, false}));
  EXPECT_RESOLVES(s.eval("main", "return typeof window.__VX_BOOT_LANG;"), "string");

  // No title and no sizes: the maker's name and 1280 x 800.
  auto second = s.open_agent_window("second", {{"label", "private-second"}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->title, "\xD8\xAA\xD9\x88\xD9\x84\xD9\x88\xD9\x87");  // تولوه
  EXPECT_EQ(second->width, 1280);
  EXPECT_EQ(second->height, 800);

  // The cleaned label names the first window: opening it again brings it forward and leaves
  // it where it is, neither navigated, reloaded, resized nor retitled.
  const long after = s.pages().last_seq();
  ASSERT_TRUE(eventually([&] { return desk::active_window() == second->id; }, 10s));
  EXPECT_RESOLVES(s.invoke("second", "tolve_open_window",
                           {{"url", agent_address("elsewhere")}, {"label", "tolve-battle-x1"},
                            {"title", "changed"}, {"width", 900}, {"height", 900}}),
                  nullptr);
  EXPECT_TRUE(eventually([&] { return desk::active_window() == battle->id; }, 10s))
      << "not brought forward";
  EXPECT_RESOLVES(s.eval("battle", "return location.href;"), agent_address("battle"));
  EXPECT_FALSE(s.pages().wait_load("elsewhere", 1s)) << "a window opened on the new address";
  EXPECT_FALSE(s.pages().wait_load("battle", 1s, after)) << "the window was reloaded";
  auto again = window_info(battle->id);
  EXPECT_EQ(again->title, "Round \"one\" <1>");
  EXPECT_EQ(again->width, 480);
  EXPECT_EQ(windows_of(s.shell().pid()).size(), 3u);

  // The label "main" brings the main window forward the same way.
  EXPECT_RESOLVES(s.invoke("battle", "tolve_open_window",
                           {{"url", agent_address("other")}, {"label", "main"}}),
                  nullptr);
  EXPECT_TRUE(eventually([&] { return desk::active_window() == s.main_window(); }, 10s));
  EXPECT_EQ(windows_of(s.shell().pid()).size(), 3u);
}

TEST(ShellExtraWindows, OnlyHttpsOnThePanelHostOpens) {
  Session s;
  s.start();
  const std::string refused = "tolve_open_window: foreign host refused";
  struct Case {
    std::string url, answer;
  };
  for (const Case& c : {
           Case{"http://app.tolve.test/app/e2e/agent?agent=plain", refused},
           Case{"https://other.tolve.test/app/e2e/agent?agent=sub", refused},
           Case{"https://evil.test/app/e2e/agent?agent=evil", refused},
           Case{"https://app.tolve.test.evil.test/app/e2e/agent?agent=look", refused},
           Case{"not an address at all", "tolve_open_window: bad address"},
           Case{"/app/e2e/agent?agent=relative", "tolve_open_window: bad address"},
       }) {
    EXPECT_REJECTS(s.invoke("main", "tolve_open_window", {{"url", c.url}, {"label", "private-r"}}),
                   c.answer)
        << c.url;
  }
  EXPECT_EQ(windows_of(s.shell().pid()).size(), 1u) << "a refused address opened a window";
  EXPECT_TRUE(s.platform().requests("/app/e2e/agent").empty()) << "a refused address was loaded";

  // The host is compared after normalization, and the port is not compared.
  EXPECT_RESOLVES(s.invoke("main", "tolve_open_window",
                           {{"url", "HTTPS://APP.Tolve.TEST:443/app/e2e/agent?agent=caps"},
                            {"label", "private-caps"}}),
                  nullptr);
  auto caps = s.pages().wait_load("caps", 30s);
  ASSERT_TRUE(caps);
  EXPECT_EQ((*caps)["href"], "https://app.tolve.test/app/e2e/agent?agent=caps");
}

// A window under the default label matches no window pattern of the capability table: its
// page can call no command at all, so its speech bridge never finds the native speech that
// the main window has.
TEST(ShellExtraWindows, DefaultLabelWindowCanCallNothing) {
  Session s;
  s.bin().add("which", "[ -x \"$(dirname \"$0\")/$1\" ]");
  s.bin().add("spd-say", "exit 0");
  s.start();
  auto game = s.open_agent_window("game", {});
  ASSERT_TRUE(game);
  for (const char* command : {"tts_available", "tts_stop", "tolve_window_ctl", "tolve_update_begin",
                              "tolve_open_window", "plugin:event|listen"}) {
    EXPECT_REJECTS(s.invoke("game", command, {{"op", "close"}}),
                   std::string("Command ") + command + " not allowed by ACL");
  }
  EXPECT_TRUE(window_info(game->id)->viewable);
  const std::string ping = R"(
    return await new Promise((resolve) => {
      addEventListener("message", (e) => {
        if (e.data && e.data.type === "tolve.tts.pong") resolve("pong");
      });
      window.postMessage({ type: "tolve.tts.ping" }, "*");
      setTimeout(() => resolve("silence"), 2000);
    });)";
  EXPECT_RESOLVES(s.eval("main", ping), "pong");
  EXPECT_RESOLVES(s.eval("game", ping), "silence");
}

// ---- A second copy of the shell -------------------------------------------------------------

// The children of `parent` that run the shell program with `address` as their only argument.
// (Other tests on the machine may run copies with the same command line: only our shell's
// children count.)
std::vector<pid_t> copies_on(pid_t parent, const std::string& address) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline != shell_binary().string() + '\0' + address + '\0') continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:") && std::atoi(line.c_str() + 5) == parent) {
        out.push_back(std::stoi(name));
      }
    }
  }
  return out;
}

TEST(ShellAppCopy, StartsASecondProcessOnTheSerializedAddress) {
  Session s;
  s.start();
  const std::string typed = "HTTPS://App.Tolve.TEST:443/app/e2e/agent?agent=copy#top";
  const std::string serialized = "https://app.tolve.test/app/e2e/agent?agent=copy#top";
  EXPECT_RESOLVES(s.invoke("main", "tolve_open_app_window", {{"url", typed}}), nullptr);

  // The copy starts as a shell of its own: its own start-up line on the inherited standard
  // error, its own main window, and its start address is the one argument it was given.
  auto load = s.pages().wait_load("copy", 30s);
  ASSERT_TRUE(load) << s.shell().stderr_text();
  const pid_t shell = s.shell().pid();
  struct Reaper {
    pid_t parent;
    std::string address;
    ~Reaper() {
      for (pid_t pid : copies_on(parent, address)) kill(pid, SIGKILL);
    }
  } reaper{shell, serialized};
  EXPECT_EQ((*load)["panel_url"], serialized) << "the start address is the argument as given";
  EXPECT_EQ((*load)["href"], serialized);
  EXPECT_TRUE(s.shell().wait_for_line(signin_line("start: off"), 5s, 1)) << s.shell().stderr_text();
  const auto copies = copies_on(shell, serialized);
  ASSERT_EQ(copies.size(), 1u) << "no process with exactly the serialized address as argument";
  EXPECT_NE(copies[0], s.shell().pid());
  auto copy_window = wait_window(copies[0], [](const WindowInfo& i) { return i.viewable; }, 10s);
  ASSERT_TRUE(copy_window);
  EXPECT_EQ(copy_window->title, "Pellory");
  EXPECT_TRUE(copy_window->maximized);

  // Not waited for: the first shell goes on answering, and the copy ends on its own.
  EXPECT_RESOLVES(s.eval("main", "return 2;"), 2);
  // Closing its only window ends the copy (before its page can tell of the answer).
  s.pages().queue("copy", {{"invoke", "tolve_window_ctl"}, {"args", {{"op", "close"}}}});
  EXPECT_TRUE(eventually([&] { return copies_on(shell, serialized).empty(); }, 10s))
      << "the copy runs on";
  EXPECT_TRUE(s.shell().running());

  const std::string refused = "foreign host refused";
  struct Case {
    json url;
    std::string answer;
  };
  for (const Case& c : {Case{"http://app.tolve.test/app/e2e/agent?agent=plain", refused},
                        Case{"https://evil.test/app/e2e/agent?agent=evil", refused},
                        Case{"https://kelvo.tolve.test/app/e2e/agent?agent=kelvo", refused},
                        Case{"/app/e2e/agent?agent=relative", "bad address"},
                        Case{"no address", "bad address"}}) {
    EXPECT_REJECTS(s.invoke("main", "tolve_open_app_window", {{"url", c.url}}), c.answer) << c.url;
  }
  EXPECT_REJECTS(s.invoke("main", "tolve_open_app_window", json::object()),
                 "invalid args `url` for command `tolve_open_app_window`: command "
                 "tolve_open_app_window missing required key url");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(s.shell().count_lines(signin_line("start: off")), 2u) << "a refused address started a copy";
}

}  // namespace
}  // namespace tolve::e2e::cmd
