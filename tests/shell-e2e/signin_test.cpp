// The sign-in commands of the shell program end to end: the jobs' answers and status lines,
// what they leave in the credential store and the sign-in directory, forget-here with its
// reset of the window, the own-page rule (also for a page that leaves for the panel), the
// switch, and two shells sharing one sign-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace shell_e2e_tests {
namespace {

const std::string kElsewhere = e2e::signin_line(
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
const std::string kClears = e2e::signin_line("forget: this app clears its cookies now");

// The [tolve-signin] lines of a shell from line `skip` on.
std::vector<std::string> signin_lines(const e2e::Shell& shell, std::size_t skip = 0) {
  std::vector<std::string> out;
  auto lines = shell.stderr_lines();
  for (std::size_t i = skip; i < lines.size(); ++i) {
    if (lines[i].rfind("[tolve-signin] ", 0) == 0) out.push_back(lines[i]);
  }
  return out;
}

std::size_t api_requests_after(tolve::test::FakePlatform& platform, long mark) {
  std::size_t n = 0;
  for (const auto& r : platform.requests()) {
    n += r.seq > mark && r.path.rfind("/api/", 0) == 0 ? 1 : 0;
  }
  return n;
}

// ---- Jobs --------------------------------------------------------------------------------------

class SigninJobs : public ShellCase {};

TEST_F(SigninJobs, MintWritesTheRecordThatAnotherProcessReads) {
  ASSERT_TRUE(platform_.config(R"({"user_id": "user-42"})").ok());
  auto shell = start({.args = {e2e::agent_address("main")}}, "main");
  const std::size_t skip = shell->line_count();

  auto minted = pages_.invoke("main", "tolve_signin_mint", {{"access", "acc-from-the-page-01"}});
  ASSERT_TRUE(minted.answered);
  EXPECT_TRUE(minted.ok) << minted.error.dump();
  EXPECT_EQ(minted.value, true);
  EXPECT_EQ(signin_lines(*shell, skip),
            std::vector<std::string>{e2e::signin_line("mint: shared record written")});

  auto tickets = platform_.requests("/api/sso/ticket");
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].header("Authorization"), "Bearer acc-from-the-page-01");
  ASSERT_EQ(platform_.requests("/api/sso/client-session").size(), 1u);

  auto state = e2e::run_shell_mode({"--tolve-signin-state"}, shell->signin_dir());
  EXPECT_EQ(state.out, "shared sign-in: signed in\n");
  auto record = e2e::read_shared_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user_id(), "user-42");
  auto shown = pages_.invoke("main", "tolve_signin_state");
  EXPECT_EQ(shown.value, json::parse(R"({"signed_in":true})"));
  EXPECT_FALSE(std::filesystem::exists(shell->signin_dir() / "device.lock"));
}

TEST_F(SigninJobs, FailuresAnswerTheirWordAndKeepTheStoredRecord) {
  auto shell = start({.args = {e2e::agent_address("main")}}, "main");
  const std::string kept = "ref-kept-through-failures-1";
  ASSERT_TRUE(e2e::store_shared_record("user-1", kept).ok());

  struct Case {
    const char* name;
    const char* command;
    json args;
    std::vector<std::string> rules;  // scripted replies for this case
    std::string word;
    std::string line;
    bool sends_requests;
  };
  const Case cases[] = {
      {"blank token", "tolve_signin_mint", {{"access", " \t  "}}, {}, "bad-token",
       "mint: bad-token", false},
      {"ticket refused", "tolve_signin_mint", {{"access", "acc-good-token-0001"}},
       {R"({"path":"/api/sso/ticket","times":1,"reply":{"status":403}})"}, "refused",
       "mint: refused", true},
      {"platform unreachable", "tolve_signin_mint", {{"access", "acc-good-token-0001"}},
       {R"({"path":"/api/sso/ticket","times":1,"reply":{"action":"reset"}})"}, "unavailable",
       "mint: unavailable", true},
      {"refresh token of 15 characters", "tolve_signin_mint", {{"access", "acc-good-token-0001"}},
       {R"({"path":"/api/sso/client-session","times":1,"reply":{"json":
           {"user":{"id":"user-1"},"token":"acc-aaaaaaaaaaaaaaaa","refreshToken":"abcdefghijklmno"}}})"},
       "no-vault", "mint: no-vault", true},
      {"empty ticket", "tolve_signin_share", {{"ticket", ""}}, {}, "bad-ticket",
       "adopt: bad-ticket", false},
      {"ticket refused by the platform", "tolve_signin_share", {{"ticket", "tkt-unknown-000001"}},
       {R"({"path":"/api/sso/client-session","times":1,"reply":{"status":401}})"}, "refused",
       "adopt: refused", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& rule : c.rules) ASSERT_TRUE(platform_.script_json(rule).ok());
    // The directory is made again only by a job that takes the lock.
    std::filesystem::remove_all(shell->signin_dir());
    const long mark = request_mark();
    const std::size_t skip = shell->line_count();

    auto answer = pages_.invoke("main", c.command, c.args);
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.word);
    EXPECT_EQ(signin_lines(*shell, skip), std::vector<std::string>{e2e::signin_line(c.line)});
    EXPECT_EQ(api_requests_after(platform_, mark) > 0, c.sends_requests);
    EXPECT_EQ(std::filesystem::exists(shell->signin_dir()), c.sends_requests)
        << "only a job past its input test takes the lock";
    EXPECT_FALSE(std::filesystem::exists(shell->signin_dir() / "device.lock"));
    auto record = e2e::read_shared_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->refresh_token(), kept);
  }
}

TEST_F(SigninJobs, AJobThatThrowsIsAnsweredWorkerAndFreesTheLock) {
  tolve::test::TempDir dir;
  const auto signin_dir = dir.path() / "signin";
  auto faulty = start({.args = {e2e::agent_address("faulty")},
                       .env = {{"TOLVE_TEST_SIGNIN_JOB_FAULT", "mint"}},
                       .signin_dir = signin_dir},
                      "faulty");
  const std::size_t skip = faulty->line_count();
  auto answer = pages_.invoke("faulty", "tolve_signin_mint", {{"access", "acc-good-token-0001"}});
  ASSERT_TRUE(answer.answered);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "worker");
  EXPECT_TRUE(signin_lines(*faulty, skip).empty()) << faulty->stderr_text();
  EXPECT_FALSE(std::filesystem::exists(signin_dir / "device.lock"));
  EXPECT_FALSE(e2e::read_shared_text());

  // The next mint, in another shell of the same sign-in directory, gets the lock (a lock file
  // left behind would make it "busy" for the next 20 s).
  auto healthy = start({.args = {e2e::agent_address("healthy")}, .signin_dir = signin_dir},
                       "healthy");
  auto minted = pages_.invoke("healthy", "tolve_signin_mint", {{"access", "acc-good-token-0001"}});
  EXPECT_TRUE(minted.ok) << minted.error.dump();
  EXPECT_EQ(minted.value, true);
  EXPECT_TRUE(e2e::read_shared_record());
}

// Mints that the platform keeps waiting hold no worker of the command run-time: with more of
// them pending than it has workers, window control is answered while every mint still waits,
// and the mints then end with their own words.
TEST_F(SigninJobs, PendingMintsDoNotHoldUpWindowControl) {
  ASSERT_TRUE(platform_.script_json(R"({"path":"/api/sso/ticket","reply":{"action":"hang"}})").ok());
  auto shell = start({.args = {e2e::agent_address("main")}}, "main");
  const std::size_t skip = shell->line_count();
  // The run-time has as many workers as processors, and at least two.
  const unsigned mints = std::max(2u, std::thread::hardware_concurrency()) + 2;
  std::vector<long> ids;
  for (unsigned i = 0; i < mints; ++i) {
    ids.push_back(pages_.queue(
        "main", {{"invoke", "tolve_signin_mint"}, {"args", {{"access", "acc-good-token-0001"}}}}));
  }
  // One mint holds the device lock and waits for the platform; the others wait for the lock.
  ASSERT_TRUE(e2e::wait_request(platform_, "/api/sso/ticket", 10s, 0)) << shell->stderr_text();
  std::this_thread::sleep_for(300ms);  // every mint has reached the shell before the next call

  auto ctl = pages_.invoke("main", "tolve_window_ctl", {{"op", "framed"}});
  ASSERT_TRUE(ctl.answered);
  EXPECT_TRUE(ctl.ok) << ctl.error.dump();
  std::size_t answered_before = 0;
  for (long id : ids) answered_before += pages_.wait_result(id, 0ms) ? 1 : 0;
  EXPECT_EQ(answered_before, 0u) << "window control waited for mints to end";

  // The lock holder ends when the platform's reply is late; the others could not get the lock.
  std::map<std::string, std::size_t> words;
  for (long id : ids) {
    auto r = pages_.wait_result(id, 20s);
    ASSERT_TRUE(r) << "a mint was never answered";
    ++words[r->value("ok", false) ? "true" : r->value("error", "")];
  }
  EXPECT_EQ(words, (std::map<std::string, std::size_t>{{"busy", mints - 1}, {"unavailable", 1}}));
  EXPECT_EQ(signin_lines(*shell, skip).size(), mints);
}

// ---- Forgetting --------------------------------------------------------------------------------

class SigninForget : public ShellCase {};

TEST_F(SigninForget, ForgetHereSignsOutAndResetsThisWindowOnly) {
  ASSERT_TRUE(e2e::store_shared_record("user-1", "ref-before-the-hand-off").ok());
  const std::string start_address = e2e::agent_address("main", "from=start");
  json load;
  auto shell = start({.args = {start_address}}, "main", &load);
  // Signed in through the hand-off: the page arrived with its session cookie.
  EXPECT_EQ(load["href"], start_address);
  auto first = platform_.requests("/app/e2e/agent");
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(e2e::cookie_of(first[0], "tolve_session")) << shell->stderr_text();
  const std::string rotated = e2e::read_shared_record()->refresh_token();

  const std::size_t skip = shell->line_count();
  const long mark = request_mark();
  const long report_mark = pages_.last_seq();
  const long id = pages_.queue("main", {{"invoke", "tolve_signin_forget_here"}, {"args", json::object()}});
  ASSERT_TRUE(shell->wait_for_line(kClears, 10s, skip)) << shell->stderr_text();
  EXPECT_EQ(signin_lines(*shell, skip),
            (std::vector<std::string>{e2e::signin_line("forget: record removed"), kClears}));
  EXPECT_FALSE(e2e::read_shared_text());
  auto logout = platform_.requests("/api/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(json::parse(logout[0].body)["refreshToken"], rotated);

  // The window went to the panel address, without its cookies.
  auto panel = pages_.wait_load("main", 10s, report_mark);
  ASSERT_TRUE(panel);
  EXPECT_EQ((*panel)["href"], e2e::panel_address());
  auto request = e2e::wait_request(platform_, "/app/pellory", 1s, mark);
  ASSERT_TRUE(request);
  EXPECT_FALSE(e2e::cookie_of(*request, "tolve_session")) << "cookies were not cleared";
  // The page is replaced as the answer comes back; when its report made it, it says true.
  if (auto answer = pages_.wait_result(id, 500ms)) {
    EXPECT_EQ((*answer)["value"], true) << answer->dump();
  }

  // This process's own sign-out is not a sign-out elsewhere.
  std::this_thread::sleep_for(3200ms);
  EXPECT_EQ(shell->count_lines(kElsewhere), 0u) << shell->stderr_text();
  EXPECT_FALSE(pages_.wait_load("main", 0ms, (*panel)["_seq"].get<long>()));
}

TEST_F(SigninForget, ForgetFromABattleWindowAndTheMainWindowFollows) {
  const std::string start_address = e2e::agent_address("main");
  auto shell = start({.args = {start_address}}, "main");
  ASSERT_TRUE(e2e::store_shared_record("user-1", "ref-forgotten-from-battle").ok());
  long mark = pages_.last_seq();
  auto opened = pages_.invoke("main", "tolve_open_window",
                              {{"url", e2e::agent_address("battle")}, {"label", "tolve-battle-1"}});
  ASSERT_TRUE(opened.ok) << opened.error.dump();
  ASSERT_TRUE(pages_.wait_load("battle", kStartTimeout, mark));

  auto here = pages_.invoke("battle", "tolve_signin_forget_here");
  EXPECT_EQ(here.error, "no");
  EXPECT_TRUE(e2e::read_shared_record());

  mark = pages_.last_seq();
  const std::size_t skip = shell->line_count();
  auto forgot = pages_.invoke("battle", "tolve_signin_forget");
  EXPECT_TRUE(forgot.ok) << forgot.error.dump();
  EXPECT_EQ(forgot.value, true);
  EXPECT_FALSE(e2e::read_shared_text());
  EXPECT_EQ(signin_lines(*shell, skip).at(0), e2e::signin_line("forget: record removed"));

  // Plain forget leaves the stamp news to the watcher, which resets the main window.
  ASSERT_TRUE(shell->wait_for_line(kElsewhere, 5s, skip)) << shell->stderr_text();
  auto reload = pages_.wait_load("main", 10s, mark);
  ASSERT_TRUE(reload);
  EXPECT_EQ((*reload)["href"], start_address);
}

TEST_F(SigninForget, SwitchOffAnswersFalseAndTouchesNothing) {
  const std::string kept = "ref-untouched-while-off-1";
  ASSERT_TRUE(e2e::store_shared_record("user-1", kept).ok());
  json load;
  auto shell = start({.args = {e2e::agent_address("main")}, .env = {{"TOLVE_SHARED_SIGNIN", "0"}}},
                     "main", &load);
  const std::pair<const char*, json> calls[] = {
      {"tolve_signin_state", json::object()},
      {"tolve_signin_mint", {{"access", "acc-good-token-0001"}}},
      {"tolve_signin_share", {{"ticket", "tkt-good-ticket-0001"}}},
      {"tolve_signin_forget", json::object()},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    auto answer = pages_.invoke("main", command, args);
    ASSERT_TRUE(answer.answered);
    EXPECT_TRUE(answer.ok) << answer.error.dump();
    EXPECT_EQ(answer.value, std::string(command) == "tolve_signin_state"
                                ? json::parse(R"({"signed_in":false})")
                                : json(false));
  }
  // forget-here still resets its window.
  const long report_mark = pages_.last_seq();
  const long id = pages_.queue("main", {{"invoke", "tolve_signin_forget_here"}, {"args", json::object()}});
  auto panel = pages_.wait_load("main", 10s, report_mark);
  ASSERT_TRUE(panel);
  EXPECT_EQ((*panel)["href"], e2e::panel_address());
  if (auto answer = pages_.wait_result(id, 500ms)) {
    EXPECT_EQ((*answer)["value"], false) << answer->dump();
  }

  EXPECT_EQ(signin_lines(*shell),
            (std::vector<std::string>{e2e::signin_line("start: off"), kClears}));
  EXPECT_EQ(api_requests(), 0u);
  EXPECT_FALSE(std::filesystem::exists(shell->signin_dir()));
  EXPECT_EQ(e2e::read_shared_record()->refresh_token(), kept);
}

TEST_F(SigninForget, PagesThatAreNotTheOwnPageGetNo) {
  auto shell = start({.args = {e2e::agent_address("main")}}, "main");
  ASSERT_TRUE(e2e::store_shared_record("user-1", "ref-untouched-by-others").ok());
  const long report_mark = pages_.last_seq();
  pages_.queue("main", {{"eval", "location.href = '" +
                                     e2e::agent_address("kelvo", {}, "kelvo.tolve.test") + "';"}});
  ASSERT_TRUE(pages_.wait_load("kelvo", kStartTimeout, report_mark));
  const long mark = request_mark();
  const std::size_t skip = shell->line_count();

  const std::tuple<const char*, json, std::string> cases[] = {
      {"tolve_signin_state", json::object(), "no"},
      {"tolve_signin_mint", {{"access", "acc-good-token-0001"}}, "no"},
      {"tolve_signin_share", {{"ticket", "tkt-good-ticket-0001"}}, "no"},
      {"tolve_signin_forget_here", json::object(), "no"},
      // The argument is taken before the page is judged.
      {"tolve_signin_mint", json::object(),
       "invalid args `access` for command `tolve_signin_mint`: command tolve_signin_mint missing "
       "required key access"},
  };
  for (const auto& [command, args, error] : cases) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    auto answer = pages_.invoke("kelvo", command, args);
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, error);
  }
  auto typed = pages_.invoke("kelvo", "tolve_signin_share", {{"ticket", 7}});
  EXPECT_EQ(typed.error_text().rfind("invalid args `ticket` for command `tolve_signin_share`", 0), 0u)
      << typed.error.dump();

  EXPECT_EQ(api_requests_after(platform_, mark), 0u);
  EXPECT_TRUE(signin_lines(*shell, skip).empty()) << shell->stderr_text();
  EXPECT_EQ(e2e::read_shared_record()->refresh_token(), "ref-untouched-by-others");
}

// ---- The own page ------------------------------------------------------------------------------

class SigninOwnPage : public ShellCase {};

// A page of the second product in the main window sends the window to the panel and calls
// mint while it leaves: in the same turn, from a 0 ms timer and from pagehide; by then the
// window shows the panel, but the calling document is not the panel. One more mint comes
// just before it leaves and waits behind a crowd of slow forgets (a stalled logout holds the
// device lock), so that it is judged only once the window shows the panel.
TEST_F(SigninOwnPage, APageLeavingForThePanelCannotMint) {
  auto shell = start({.args = {e2e::panel_address()}}, "main");
  long report_mark = pages_.last_seq();
  pages_.queue("main", {{"eval", "location.href = '" +
                                     e2e::agent_address("kelvo", {}, "kelvo.tolve.test") + "';"}});
  ASSERT_TRUE(pages_.wait_load("kelvo", kStartTimeout, report_mark));
  ASSERT_TRUE(e2e::store_shared_record("user-1", "ref-held-up-by-a-slow-logout").ok());
  ASSERT_TRUE(platform_.script_json(R"({"path":"/api/auth/logout","reply":{"delay":4}})").ok());
  const std::size_t skip = shell->line_count();
  report_mark = pages_.last_seq();

  // Each answer goes out by beacon, which outlives the page.
  std::string leave = R"JS(
    const core = window.__SHELL__.core;
    const mint = (how) => core.invoke("tolve_signin_mint", {access: "acc-planted-" + how + "-0000001"})
      .then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}))
      .then((r) => navigator.sendBeacon("https://app.tolve.test/__report",
                                        JSON.stringify({event: "planted", how, ...r})));
    for (let i = 0; i < FORGETS; ++i) core.invoke("tolve_signin_forget", {});
    mint("queued");
    setTimeout(() => {
      addEventListener("pagehide", () => { mint("pagehide"); });
      location.href = "PANEL";
      mint("turn");
      setTimeout(() => { mint("timer"); }, 0);
    }, 300);
    return null;
  )JS";
  // More forgets than the shell has workers.
  leave.replace(leave.find("FORGETS"), 7, std::to_string(std::thread::hardware_concurrency() + 4));
  leave.replace(leave.find("PANEL"), 5, e2e::panel_address());
  pages_.queue("kelvo", {{"eval", leave}});
  auto panel = pages_.wait_load("main", kStartTimeout, report_mark);
  ASSERT_TRUE(panel);
  EXPECT_EQ((*panel)["href"], e2e::panel_address());
  // The forget that got the lock advances the sign-out stamp, and the watcher reloads the
  // start address (the panel); by then every forget and the queued mint have ended.
  ASSERT_TRUE(shell->wait_for_line(kElsewhere, 20s, skip)) << shell->stderr_text();
  ASSERT_TRUE(pages_.wait_load("main", kStartTimeout, (*panel)["_seq"].get<long>()));

  for (const auto& r : pages_.reports()) {
    if (r.value("event", "") != "planted") continue;
    SCOPED_TRACE(r.dump());
    EXPECT_FALSE(r.value("ok", false) && r["value"] == true);
  }
  for (const auto& r : platform_.requests()) {
    EXPECT_EQ(r.path.rfind("/api/sso/", 0), std::string::npos) << r.target;
    EXPECT_EQ(r.header("Authorization").value_or("").find("planted"), std::string::npos);
  }
  EXPECT_FALSE(e2e::read_shared_text());
  EXPECT_EQ(shell->count_lines_starting(e2e::signin_line("mint:")), 0u) << shell->stderr_text();

  // The panel page itself still mints.
  auto minted = pages_.invoke("main", "tolve_signin_mint", {{"access", "acc-from-the-panel-0001"}});
  EXPECT_TRUE(minted.ok) << minted.error.dump();
  EXPECT_EQ(minted.value, true);
  EXPECT_EQ(shell->count_lines(e2e::signin_line("mint: shared record written")), 1u);
  auto tickets = platform_.requests("/api/sso/ticket");
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].header("Authorization"), "Bearer acc-from-the-panel-0001");
  EXPECT_TRUE(e2e::read_shared_record());
}

// ---- Two shells, one sign-in -------------------------------------------------------------------

class SigninTwoShells : public ShellCase {};

TEST_F(SigninTwoShells, ForgetHereInOneResetsTheOther) {
  tolve::test::TempDir dir;
  const auto signin_dir = dir.path() / "signin";
  ASSERT_TRUE(e2e::store_shared_record("user-1", "ref-shared-by-two-apps").ok());
  auto one = start({.args = {e2e::agent_address("one")}, .signin_dir = signin_dir}, "one");
  const std::string other_start = e2e::agent_address("other", "from=start");
  auto other = start({.args = {other_start}, .signin_dir = signin_dir}, "other");
  // Both were signed in through their own hand-off.
  auto first = platform_.requests("/app/e2e/agent");
  ASSERT_GE(first.size(), 2u);
  for (const auto& r : first) EXPECT_TRUE(e2e::cookie_of(r, "tolve_session")) << r.target;

  const long mark = request_mark();
  const long report_mark = pages_.last_seq();
  const std::size_t skip = other->line_count();
  const auto forgot_at = std::chrono::steady_clock::now();
  pages_.queue("one", {{"invoke", "tolve_signin_forget_here"}, {"args", json::object()}});
  ASSERT_TRUE(one->wait_for_line(kClears, 10s)) << one->stderr_text();

  ASSERT_TRUE(other->wait_for_line(kElsewhere, 5s, skip)) << other->stderr_text();
  EXPECT_LT(std::chrono::steady_clock::now() - forgot_at, 4500ms) << "the watcher checks every 1.5 s";
  auto reload = pages_.wait_load("other", 10s, report_mark);
  ASSERT_TRUE(reload);
  EXPECT_EQ((*reload)["href"], other_start);
  // The other shell's page came back without the session cookie.
  std::optional<tolve::test::RecordedRequest> request;
  for (const auto& r : platform_.requests("/app/e2e/agent")) {
    if (r.seq > mark && r.target.find("agent=other") != std::string::npos) request = r;
  }
  ASSERT_TRUE(request);
  EXPECT_FALSE(e2e::cookie_of(*request, "tolve_session"));

  std::this_thread::sleep_for(2000ms);
  EXPECT_EQ(one->count_lines(kElsewhere), 0u);
  EXPECT_EQ(other->count_lines(kElsewhere), 1u);
}

}  // namespace
}  // namespace shell_e2e_tests
