// The shell program end to end: start-up with and without the shared sign-in, the hand-off at
// start, the main-window script's globals, the main window's state, the gate commands, the
// capability check, sign-outs done elsewhere (found by the watcher or on focus) and the
// command-line modes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "fixture.h"
#include "shared_signin/directory.h"
#include "test_support/process.h"

namespace shell_e2e_tests {
namespace {

const std::string kElsewhere = e2e::signin_line(
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall");

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One parameter of a request target's query, decoded.
std::optional<std::string> query_param(const std::string& target, const std::string& name) {
  auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    auto eq = item.find('=');
    if (item.substr(0, eq) == name) {
      return eq == std::string_view::npos ? "" : percent_decode(item.substr(eq + 1));
    }
  }
  return std::nullopt;
}

// ---- Start-up ----------------------------------------------------------------------------------

class ShellStart : public ShellCase {};

TEST_F(ShellStart, SwitchOffWritesOneStartLineAndIgnoresSignOuts) {
  json load;
  auto shell = start({.args = {e2e::agent_address("main")}, .env = {{"TOLVE_SHARED_SIGNIN", "0"}}},
                     "main", &load);
  EXPECT_EQ(load["href"], e2e::agent_address("main"));

  // Without the shared sign-in there is no watcher: a sign-out elsewhere changes nothing.
  e2e::advance_signout_stamp(shell->signin_dir());
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(shell->count_lines(e2e::signin_line("start: off")), 1u) << shell->stderr_text();
  EXPECT_EQ(shell->count_lines_starting("[tolve-signin] "), 1u) << shell->stderr_text();
  EXPECT_FALSE(pages_.wait_load("main", 0ms, load["_seq"].get<long>()));
  EXPECT_EQ(api_requests(), 0u);
  EXPECT_FALSE(std::filesystem::exists(shell->signin_dir() / "device.lock"));
  EXPECT_TRUE(shell->running());
}

TEST_F(ShellStart, HandOffOpensTheSessionAddressAndLandsSignedIn) {
  // Only tickets that the platform handed out open a session, each once.
  ASSERT_TRUE(platform_.config(R"({"strict_tickets": true, "user_id": "user-7"})").ok());
  const std::string old_token = "ref-stored-before-start-01";
  ASSERT_TRUE(e2e::store_shared_record("user-7", old_token).ok());

  json load;
  auto shell = start({}, "main", &load);
  EXPECT_TRUE(shell->wait_for_line(e2e::signin_line("start: shared session → ticket hand-off"), 1s))
      << shell->stderr_text();
  EXPECT_EQ(shell->count_lines_starting("[tolve-signin] start: "), 1u);

  auto refresh = platform_.requests("/api/auth/refresh");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(json::parse(refresh[0].body)["refreshToken"], old_token);

  auto sessions = platform_.requests("/api/sso/session");
  ASSERT_EQ(sessions.size(), 1u);
  const auto& session = sessions[0];
  EXPECT_EQ(session.method, "GET");
  EXPECT_TRUE(query_param(session.target, "ticket").value_or("").rfind("tkt-", 0) == 0)
      << session.target;
  EXPECT_EQ(query_param(session.target, "next"), "/app/pellory?standalone=1&sv=1.0.0.13");
  // The session address is the first page the window asked for.
  for (const auto& r : platform_.requests()) {
    if (r.path.rfind("/app/", 0) == 0) {
      EXPECT_GT(r.seq, session.seq) << r.target;
    }
  }

  // The platform forwarded to the panel, which arrived with its session cookie.
  EXPECT_EQ(load["href"], e2e::panel_address());
  EXPECT_EQ(load["panel_url"], e2e::panel_address());
  auto panel = platform_.requests("/app/pellory");
  ASSERT_FALSE(panel.empty());
  EXPECT_TRUE(e2e::cookie_of(panel[0], "tolve_session").value_or("").rfind("ses-", 0) == 0);

  // The stored record was rotated: same user, the refresh token that the platform gave.
  auto record = e2e::read_shared_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user_id(), "user-7");
  EXPECT_NE(record->refresh_token(), old_token);
  EXPECT_EQ(record->refresh_token().rfind("ref-", 0), 0u);
}

// The window is built while the hand-off runs, but it asks nothing of the platform until the
// hand-off's last reply has come: a slow reply holds back the first page request.
TEST_F(ShellStart, NoPageIsRequestedBeforeTheHandOffHasEnded) {
  constexpr double kDelay = 0.8;  // seconds before the platform sends the slow reply
  struct Case {
    const char* name;
    const char* slow_path;  // the request whose reply comes late
    std::string reply;
    std::string line;
    const char* first_page;  // the first request of the web view
  };
  const Case cases[] = {
      {"success", "/api/sso/ticket",
       R"({"delay":0.8,"json":{"ticket":"tkt-slow-0123456789abcdef0123456789ab"}})",
       "start: shared session → ticket hand-off", "/api/sso/session"},
      {"refresh fails", "/api/auth/refresh", R"({"delay":0.8,"status":500})",
       "start: own sign-in (offline)", "/app/pellory"},
      {"ticket refused", "/api/sso/ticket", R"({"delay":0.8,"status":403})",
       "start: own sign-in (refused)", "/app/pellory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(e2e::store_shared_record("user-1", "ref-slow-reply-0123456789").ok());
    ASSERT_TRUE(platform_.script(c.slow_path, c.reply, 1).ok());
    const long mark = request_mark();
    auto shell = start({}, "main");
    EXPECT_TRUE(shell->wait_for_line(e2e::signin_line(c.line), 1s)) << shell->stderr_text();

    std::optional<tolve::test::RecordedRequest> slow, first_page, panel;
    for (const auto& r : platform_.requests()) {
      if (r.seq <= mark) continue;
      if (r.path == c.slow_path && !slow) slow = r;
      if ((r.path == "/api/sso/session" || r.path.rfind("/app/", 0) == 0) && !first_page)
        first_page = r;
      if (r.path == "/app/pellory" && !panel) panel = r;
    }
    ASSERT_TRUE(slow && first_page && panel);
    EXPECT_EQ(first_page->path, c.first_page);
    // Seconds from the slow request to the first page request and to the panel's.
    EXPECT_GE(first_page->time - slow->time, kDelay);
    EXPECT_GE(panel->time - slow->time, kDelay);
    shell->stop();
    ASSERT_TRUE(e2e::delete_shared_record().ok());
  }
}

struct GlobalsCase {
  const char* name;
  std::string start_address;  // the command-line argument
  const char* reg_value;      // what a fake `reg` prints as the value; nullptr: no `reg`
  std::string panel_url;
  std::string boot_lang;
  bool reg_hangs = false;     // `reg` prints the value, then never ends (nor does the program it
                              // started, which holds its output open)
};

TEST_F(ShellStart, MainWindowScriptGlobals) {
  const std::string odd = e2e::agent_address("main", "q=\"a\\b'c");
  const GlobalsCase cases[] = {
      {"quote and backslash, Persian installer", odd, "1065", odd, "fa"},
      {"no reg program", e2e::agent_address("main", "x=1"), nullptr,
       e2e::agent_address("main", "x=1"), ""},
      {"a language without a code", e2e::agent_address("main"), "1031", e2e::agent_address("main"),
       ""},
      // Ended after its time: the key counts as unreadable, and the window still comes.
      {"a reg that hangs", e2e::agent_address("main"), "1065", e2e::agent_address("main"), "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::FakeBin bin;
    if (c.reg_value != nullptr) {
      // Answers only the query that the shell must make.
      bin.add("reg", std::string(
                         "[ \"$1\" = query ] && [ \"$2\" = 'HKCU\\Software\\tolve\\Tolve-pellory' ] &&"
                         " [ \"$3\" = /v ] && [ \"$4\" = 'Installer Language' ] && [ $# -eq 4 ] || {"
                         " echo 'ERROR: not found' >&2; exit 1; }\n"
                         "printf '\\r\\nHKEY_CURRENT_USER\\\\Software\\\\tolve\\\\Tolve-pellory\\r\\n"
                         "    Installer Language    REG_SZ    %s\\r\\n\\r\\n' ") +
                         c.reg_value + (c.reg_hangs ? "\nsleep 60" : ""));
    }
    json load;
    auto shell = start({.args = {c.start_address}, .env = {{"PATH", bin.path_value()}}}, "main",
                       &load);
    EXPECT_EQ(load["panel_url"], c.panel_url);
    EXPECT_EQ(load["boot_lang"], c.boot_lang);
    EXPECT_TRUE(load["href"].get<std::string>().rfind(e2e::agent_address("main"), 0) == 0)
        << load["href"];
    EXPECT_TRUE(shell->wait_for_line(e2e::signin_line("start: own sign-in (no-record)"), 1s));
  }
}

// ---- The main window ---------------------------------------------------------------------------

class ShellWindow : public ShellCase {};

TEST_F(ShellWindow, MaximizedAtStartRestoresTo1280x800AndKeepsItsMinimum) {
  auto shell = start({.args = {e2e::agent_address("main")}}, "main");
  auto window = e2e::wait_window(
      shell->pid(), [](const e2e::WindowInfo& w) { return w.viewable && w.maximized; }, 10s);
  ASSERT_TRUE(window) << "no maximized window of the shell";
  EXPECT_EQ(window->title, "Pellory");
  EXPECT_EQ(window->min_width, 480);
  EXPECT_EQ(window->min_height, 360);
  EXPECT_EQ(e2e::windows_of(shell->pid()).size(), 1u);

  ASSERT_TRUE(e2e::unmaximize(window->id));
  auto restored = e2e::wait_window_state(
      window->id, [](const e2e::WindowInfo& w) { return !w.maximized && w.width == 1280; }, 5s);
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->maximized);
  EXPECT_EQ(restored->width, 1280);
  EXPECT_EQ(restored->height, 800);

  ASSERT_TRUE(e2e::request_size(window->id, 200, 100));
  auto smallest = e2e::wait_window_state(
      window->id, [](const e2e::WindowInfo& w) { return w.width < 1280; }, 5s);
  ASSERT_TRUE(smallest);
  EXPECT_EQ(smallest->width, 480);
  EXPECT_EQ(smallest->height, 360);
}

TEST_F(ShellWindow, TitleFollowsThePersianLocale) {
  auto shell = start({.args = {e2e::agent_address("main")}, .env = {{"LANG", "fa_IR.UTF-8"}}},
                     "main");
  auto window = e2e::wait_window(
      shell->pid(), [](const e2e::WindowInfo& w) { return w.viewable; }, 10s);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title, "پلوری");
}

// ---- Gate commands and the capability check ----------------------------------------------------

class ShellGate : public ShellCase {};

TEST_F(ShellGate, OwnPageIsAnsweredNullAndTheGateShowsTheWindow) {
  const auto viewable = [](const e2e::WindowInfo& w) { return w.viewable; };
  // The gate brings a main window that starts hidden onto the screen.
  for (const char* command : {"tolve_gate_open", "tolve_gate_show"}) {
    SCOPED_TRACE(command);
    auto shell = start({.args = {e2e::agent_address("main")},
                        .env = {{"TOLVE_TEST_START_HIDDEN", "1"}}},
                       "main");
    ASSERT_FALSE(e2e::wait_window(shell->pid(), viewable, 1s)) << "shown before the gate";
    auto answer = pages_.invoke("main", command);
    ASSERT_TRUE(answer.answered);
    EXPECT_TRUE(answer.ok) << answer.error.dump();
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_TRUE(e2e::wait_window(shell->pid(), viewable, 5s)) << "the gate did not show it";
  }
  // Ready only answers; the window stays shown.
  auto shell = start({.args = {e2e::agent_address("main")}}, "main");
  auto answer = pages_.invoke("main", "tolve_app_ready");
  ASSERT_TRUE(answer.answered);
  EXPECT_TRUE(answer.ok) << answer.error.dump();
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_TRUE(e2e::wait_window(shell->pid(), viewable, 5s));
}

TEST_F(ShellGate, OtherPagesAndWindowsAreRefused) {
  auto shell = start({.args = {e2e::agent_address("main")}}, "main");

  // Extra windows on the panel host: one whose label the capability table grants, one under
  // the default label, which the table does not grant.
  long mark = pages_.last_seq();
  auto opened = pages_.invoke("main", "tolve_open_window",
                              {{"url", e2e::agent_address("battle")}, {"label", "tolve-battle-1"}});
  ASSERT_TRUE(opened.ok) << opened.error.dump();
  ASSERT_TRUE(pages_.wait_load("battle", kStartTimeout, mark));
  opened = pages_.invoke("main", "tolve_open_window", {{"url", e2e::agent_address("game")}});
  ASSERT_TRUE(opened.ok) << opened.error.dump();
  ASSERT_TRUE(pages_.wait_load("game", kStartTimeout, mark));

  // The main window on another host of the maker (granted, but not the own page), then on a
  // foreign host (not granted).
  mark = pages_.last_seq();
  pages_.queue("main", {{"eval", "location.href = '" +
                                     e2e::agent_address("kelvo", {}, "kelvo.tolve.test") + "';"}});
  ASSERT_TRUE(pages_.wait_load("kelvo", kStartTimeout, mark));

  const std::string gate_no = "gate: not the application's own page";
  const std::string ready_no = "ready: not the application's own page";
  struct Case {
    const char* agent;
    const char* command;
    std::string error;
  };
  const Case cases[] = {
      {"kelvo", "tolve_gate_open", gate_no},
      {"kelvo", "tolve_gate_show", gate_no},
      {"kelvo", "tolve_app_ready", ready_no},
      {"battle", "tolve_gate_open", gate_no},
      {"battle", "tolve_app_ready", ready_no},
      {"game", "tolve_app_ready", "Command tolve_app_ready not allowed by ACL"},
      {"game", "tolve_gate_open", "Command tolve_gate_open not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + " " + c.command);
    auto answer = pages_.invoke(c.agent, c.command);
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
  }

  mark = pages_.last_seq();
  pages_.queue("kelvo", {{"eval", "location.href = '" +
                                      e2e::agent_address("evil", {}, "evil.test") + "';"}});
  auto evil = pages_.wait_load("evil", kStartTimeout, mark);
  ASSERT_TRUE(evil);
  for (const char* command : {"tolve_gate_open", "tolve_app_ready", "tolve_signin_state"}) {
    SCOPED_TRACE(std::string("evil ") + command);
    auto answer = pages_.invoke("evil", command);
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "Command " + std::string(command) + " not allowed by ACL");
  }
  EXPECT_TRUE(shell->running());
}

TEST_F(ShellGate, NamesWithoutAHandlerOrOutsideTheTable) {
  auto shell = start({.args = {e2e::agent_address("main")}}, "main");
  const std::pair<const char*, const char*> cases[] = {
      {"kelvo_devtools", "Command kelvo_devtools not found"},
      {"kelvo_private_window", "Command kelvo_private_window not found"},
      {"kelvo_set_options", "Command kelvo_set_options not found"},
      {"tolve_no_such_command", "Command tolve_no_such_command not allowed by ACL"},
      {"tolve_gate_opener", "Command tolve_gate_opener not allowed by ACL"},
      {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
  };
  for (const auto& [command, error] : cases) {
    SCOPED_TRACE(command);
    auto answer = pages_.invoke("main", command);
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, error);
  }
}

// ---- Sign-outs done elsewhere -------------------------------------------------------------------

// The opening of one file of a folder, as inotify reports it: each sign-out check opens the
// stamp file.
class FileOpens {
 public:
  FileOpens(const std::filesystem::path& dir, std::string name)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, dir.c_str(), IN_OPEN) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileOpens() {
    if (fd_ >= 0) close(fd_);
  }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;
  bool ok() const { return fd_ >= 0; }

  // Waits for the next opening of the file; what came before the call is forgotten.
  bool next(std::chrono::milliseconds timeout) {
    while (read_events()) {
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      if (read_events()) return true;
    }
  }

 private:
  // Reads what is there; true when it names the file.
  bool read_events() {
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    bool named = false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      named = named || (event->len > 0 && name_ == event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return named;
  }
  int fd_;
  std::string name_;
};

// Gives window `id` the input focus, as a user would, and waits until it has it.
bool activate(unsigned long id) {
  auto done = tolve::test::run_process({"xdotool", "windowactivate", "--sync", std::to_string(id)},
                                       10s);
  return done.ok() && done.value().exit_code == 0;
}

class ShellSignout : public ShellCase {};

TEST_F(ShellSignout, StampAdvancedElsewhereClearsTheWindowAndLoadsTheStartAddress) {
  // A stamp from an earlier sign-out is the baseline, not a new sign-out.
  tolve::test::TempDir dir;
  const auto signin_dir = dir.path() / "signin";
  e2e::advance_signout_stamp(signin_dir);
  const std::string start_address = e2e::agent_address("main", "from=start");
  auto shell = start({.args = {start_address}, .signin_dir = signin_dir}, "main");

  ASSERT_TRUE(pages_.eval("main", "document.cookie = 'probe=1; path=/; Secure'; return document.cookie;").ok);
  // The page's own requests carry the cookie from now on.
  long mark = request_mark();
  auto polled = e2e::wait_request(platform_, "/__e2e/step/main", 5s, mark);
  ASSERT_TRUE(polled);
  EXPECT_EQ(e2e::cookie_of(*polled, "probe"), "1");

  // Two checks of the watcher pass without a reaction.
  std::this_thread::sleep_for(3200ms);
  EXPECT_EQ(shell->count_lines(kElsewhere), 0u) << shell->stderr_text();

  mark = request_mark();
  const long report_mark = pages_.last_seq();
  // The watcher's 1.5 s cadence is its unit test's (the waits it asks for); here the reaction
  // follows the new stamp, with room for a loaded machine.
  e2e::advance_signout_stamp(signin_dir);
  ASSERT_TRUE(shell->wait_for_line(kElsewhere, 15s)) << shell->stderr_text();

  auto reload = pages_.wait_load("main", 10s, report_mark);
  ASSERT_TRUE(reload);
  EXPECT_EQ((*reload)["href"], start_address);
  auto request = e2e::wait_request(platform_, "/app/e2e/agent", 1s, mark);
  ASSERT_TRUE(request);
  EXPECT_FALSE(e2e::cookie_of(*request, "probe")) << "cookies were not cleared";
  auto cookie = pages_.eval("main", "return document.cookie;");
  EXPECT_EQ(cookie.value, "");

  // The same stamp is answered once.
  std::this_thread::sleep_for(3200ms);
  EXPECT_EQ(shell->count_lines(kElsewhere), 1u);
  EXPECT_FALSE(pages_.wait_load("main", 0ms, (*reload)["_seq"].get<long>()));
}

TEST_F(ShellSignout, AnsweredOnFocusTheReloadComesWithoutTheSessionCookie) {
  tolve::test::TempDir dir;
  const auto signin_dir = dir.path() / "signin";
  e2e::advance_signout_stamp(signin_dir);
  ASSERT_TRUE(e2e::store_shared_record("user-1", "ref-before-the-hand-off").ok());
  const std::string start_address = e2e::agent_address("main", "from=start");
  auto shell = start({.args = {start_address}, .signin_dir = signin_dir}, "main");
  auto first = platform_.requests("/app/e2e/agent");
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(e2e::cookie_of(first[0], "tolve_session")) << "no session from the hand-off";
  auto main_window = e2e::wait_window(
      shell->pid(), [](const e2e::WindowInfo& w) { return w.viewable; }, 10s);
  ASSERT_TRUE(main_window);

  // Another window of the shell, to take the focus from the main window.
  long report_mark = pages_.last_seq();
  auto opened = pages_.invoke("main", "tolve_open_window",
                              {{"url", e2e::agent_address("other")}, {"label", "tolve-battle-1"}});
  ASSERT_TRUE(opened.ok) << opened.error.dump();
  ASSERT_TRUE(pages_.wait_load("other", kStartTimeout, report_mark));
  auto other_window = e2e::wait_window(
      shell->pid(), [&](const e2e::WindowInfo& w) { return w.viewable && w.id != main_window->id; },
      10s);
  ASSERT_TRUE(other_window);

  FileOpens checks(signin_dir, tolve::shared_signin::kStampFileName);
  ASSERT_TRUE(checks.ok());
  // The watcher checks every 1.5 s as well; a round counts when the focus check came first.
  bool answered_on_focus = false;
  for (int round = 1; round <= 3 && !answered_on_focus; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A cookie of the page's own besides the session cookie, which the first round clears.
    ASSERT_TRUE(pages_.eval("main", "document.cookie = 'probe=1; path=/; Secure'; return null;").ok);
    ASSERT_TRUE(activate(other_window->id));
    ASSERT_TRUE(checks.next(5s)) << "no check of the watcher";
    const auto checked = std::chrono::steady_clock::now();
    const long mark = request_mark();
    report_mark = pages_.last_seq();
    const std::size_t skip = shell->line_count();
    e2e::advance_signout_stamp(signin_dir);
    ASSERT_TRUE(activate(main_window->id));
    ASSERT_TRUE(shell->wait_for_line(kElsewhere, 5s, skip)) << shell->stderr_text();
    answered_on_focus = std::chrono::steady_clock::now() - checked < 1200ms;

    auto reload = pages_.wait_load("main", 10s, report_mark);
    ASSERT_TRUE(reload);
    EXPECT_EQ((*reload)["href"], start_address);
    std::optional<tolve::test::RecordedRequest> request;
    for (const auto& r : platform_.requests("/app/e2e/agent")) {
      if (r.seq > mark && r.target.find("agent=main") != std::string::npos) {
        request = r;
        break;
      }
    }
    ASSERT_TRUE(request);
    EXPECT_FALSE(e2e::cookie_of(*request, "tolve_session")) << "the reload came before the clearing";
    EXPECT_FALSE(e2e::cookie_of(*request, "probe")) << "the reload came before the clearing";
  }
  EXPECT_TRUE(answered_on_focus) << "the watcher answered every sign-out before the focus check";
}

// ---- Command-line modes ------------------------------------------------------------------------

class ShellModes : public ShellCase {};

TEST_F(ShellModes, StateAndSignOutLinesAndExitCodes) {
  tolve::test::TempDir dir;
  const auto signin_dir = dir.path() / "signin";

  auto state = e2e::run_shell_mode({"--tolve-signin-state"}, signin_dir);
  EXPECT_EQ(state.exit_code, 0);
  EXPECT_EQ(state.out, "shared sign-in: signed out\n");

  const std::string token = "ref-for-the-command-line-1";
  ASSERT_TRUE(e2e::store_shared_record("user-1", token).ok());
  state = e2e::run_shell_mode({"--tolve-signin-state"}, signin_dir);
  EXPECT_EQ(state.exit_code, 0);
  EXPECT_EQ(state.out, "shared sign-in: signed in\n");

  // With both switches the state mode wins and nothing is signed out.
  state = e2e::run_shell_mode({e2e::panel_address(), "--tolve-signout", "--tolve-signin-state"},
                              signin_dir);
  EXPECT_EQ(state.exit_code, 0);
  EXPECT_EQ(state.out, "shared sign-in: signed in\n");
  EXPECT_TRUE(e2e::read_shared_record());
  EXPECT_TRUE(platform_.requests("/api/auth/logout").empty());

  auto out = e2e::run_shell_mode({"--tolve-signout", e2e::panel_address(), "--tolve-signout"},
                                 signin_dir);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, "shared sign-in: signed out (record removed)\n");
  EXPECT_EQ(out.err, "");
  EXPECT_FALSE(e2e::read_shared_text());
  EXPECT_GT(e2e::read_signout_stamp(signin_dir), 0);
  auto logout = platform_.requests("/api/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(json::parse(logout[0].body)["refreshToken"], token);

  out = e2e::run_shell_mode({"--tolve-signout"}, signin_dir);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.out, "shared sign-in: signed out (no record)\n");
  state = e2e::run_shell_mode({"--tolve-signin-state"}, signin_dir);
  EXPECT_EQ(state.out, "shared sign-in: signed out\n");
}

TEST_F(ShellModes, NearMissesOfTheSwitchesStartTheShell) {
  for (const char* arg : {"--tolve-signin-state=1", "--TOLVE-SIGNOUT", "--tolve-signout "}) {
    SCOPED_TRACE(arg);
    json load;
    auto shell = start({.args = {arg}}, "main", &load);
    EXPECT_EQ(load["href"], e2e::panel_address());
    auto ended = shell->stop();
    EXPECT_EQ(ended.out, "") << "no mode line";
  }
}

TEST_F(ShellModes, SignOutWhileAnotherProcessHoldsTheLockIsBusy) {
  tolve::test::TempDir dir;
  const auto signin_dir = dir.path() / "signin";
  ASSERT_TRUE(e2e::store_shared_record("user-1", "ref-kept-while-locked-1").ok());
  auto holder = e2e::LockHolder::hold(signin_dir);
  ASSERT_TRUE(holder.ok()) << holder.error();

  auto out = e2e::run_shell_mode({"--tolve-signout"}, signin_dir);
  EXPECT_EQ(out.exit_code, 2);
  EXPECT_EQ(out.err, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_EQ(out.out, "");
  EXPECT_GE(out.elapsed, 2900ms) << "the lock is waited for 3 s";
  EXPECT_EQ(e2e::read_shared_record()->refresh_token(), "ref-kept-while-locked-1");
  EXPECT_TRUE(platform_.requests("/api/auth/logout").empty());
}

}  // namespace
}  // namespace shell_e2e_tests
