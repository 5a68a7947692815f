// The start-up hand-off, the sign-in jobs and the command-line modes in real processes (the
// test driver beside this program), against the fake platform and a real Secret Service.
// Runs inside tests/harness/isolate and tests/harness/with-keyring; one keyring per suite,
// so every test starts by removing the shared record.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support/fake_platform.h"
#include "test_support/process.h"
#include "test_support/temp.h"
#include "tolve/build_config.h"

using namespace std::chrono_literals;
using tolve::test::Child;
using tolve::test::FakePlatform;
using tolve::test::ProcessOptions;
using tolve::test::ProcessResult;

namespace {

const std::string kOrigin(tolve::build::kPlatformOrigin);
const std::string kUser = "user-7";
const std::string kToken = "ref-stored-0123456789";  // the refresh token of the stored record
const std::string kRecord = R"({"v":1,"user_id":"user-7","refresh_token":"ref-stored-0123456789","updated_at":1})";
const std::string kStoredLine = "record user-7 ref-stored-0123456789 1";

class SigninProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform.start()) << platform.start_error();
    ASSERT_TRUE(platform.config(R"({"user_id":"user-7"})").ok());
    ASSERT_EQ(driver({"clear-record"}).exit_code, 0);
  }

  ProcessResult driver(std::vector<std::string> args, ProcessOptions options = {}) {
    args.insert(args.begin(), SHELL_SIGNIN_DRIVER);
    options.env.emplace("TOLVE_SIGNIN_DIR", dir.path().string());
    options.env.emplace("TOLVE_SHARED_SIGNIN", std::nullopt);
    auto r = tolve::test::run_process(args, 40s, options);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok()) return {};
    EXPECT_FALSE(r->timed_out);
    return *r;
  }
  // The record as the store holds it now: "none", "error" or "record USER TOKEN UPDATED_AT".
  std::string record() { return trim(driver({"record"}).out); }
  void put_record(const std::string& text = kRecord) {
    ASSERT_EQ(driver({"put-record", text}).exit_code, 0);
  }
  // Another process that holds the device lock (for up to 10 s, less than the 20 s after
  // which a lock counts as abandoned) until it is dropped.
  Child hold_lock() {
    auto c = Child::spawn({SHELL_SIGNIN_DRIVER, "hold-lock", "10"},
                          ProcessOptions{.env = {{"TOLVE_SIGNIN_DIR", dir.path().string()}}});
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c->read_line(10s), std::optional<std::string>("held"));
    return std::move(*c);
  }
  std::int64_t stamp() {
    auto text = tolve::test::read_file(dir / "signed-out-at");
    return text ? std::stoll(*text) : 0;
  }
  static std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  bool lock_file_exists() { return std::filesystem::exists(dir / "device.lock"); }

  FakePlatform platform;
  tolve::test::TempDir dir;
};

// ---- Start-up hand-off ---------------------------------------------------------------------

class StartHandoff : public SigninProcesses {
 protected:
  // Runs start_handoff in its own process: its result, the baseline it set, its stderr.
  struct Outcome {
    std::string result;     // "address URL" or "word WORD"
    std::string last_seen;  // "last-seen N"
    std::string err;
  };
  Outcome handoff(const std::string& start = kOrigin + "/app/pellory?standalone=1&sv=1.0.0.13") {
    ProcessResult r = driver({"handoff", start});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Outcome o;
    auto nl = r.out.find('\n');
    o.result = r.out.substr(0, nl);
    o.last_seen = nl == std::string::npos ? "" : trim(r.out.substr(nl + 1));
    o.err = r.err;
    return o;
  }
  static std::string own_signin(const std::string& word) {
    return "[tolve-signin] start: own sign-in (" + word + ")\n";
  }
};

TEST_F(StartHandoff, NoRecordSendsNothing) {
  tolve::test::write_file(dir / "signed-out-at", "1700000000000\n");
  Outcome o = handoff();
  EXPECT_EQ(o.result, "word no-record");
  EXPECT_EQ(o.last_seen, "last-seen 1700000000000");
  EXPECT_EQ(o.err, own_signin("no-record"));
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_FALSE(lock_file_exists());
}

TEST_F(StartHandoff, BusyWhileAnotherProcessHoldsTheLock) {
  put_record();
  tolve::test::write_file(dir / "signed-out-at", "42\n");
  Child holder = hold_lock();
  const auto started = std::chrono::steady_clock::now();
  Outcome o = handoff();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(o.result, "word busy");
  EXPECT_EQ(o.last_seen, "last-seen 42");  // the baseline is set all the same
  EXPECT_EQ(o.err, own_signin("busy"));
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_EQ(record(), kStoredLine);
}

TEST_F(StartHandoff, RefreshFailures) {
  struct Case {
    const char* reply;  // scripted reply of /api/auth/refresh
    const char* word;
    bool record_removed;
  };
  const Case cases[] = {
      {R"({"status":401})", "refused", true},
      {R"({"status":403,"json":{"error":"no"}})", "refused", true},
      {R"({"status":500})", "offline", false},
      {R"({"action":"reset"})", "offline", false},
      {R"({"json":{"token":"acc-0123456789abcdef"}})", "offline", false},
      {R"({"json":{"token":"acc-0123456789abcdef","refreshToken":12345678901234567}})", "offline", false},
      {R"({"body":"not json"})", "offline", false},
      {R"({"json":{"token":"acc-0123456789abcdef","refreshToken":"abcdefghijklmno"}})", "no-vault", false},
      {R"({"json":{"token":"acc-0123456789abcdef","refreshToken":"has space 0123456789"}})", "no-vault", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    put_record();
    ASSERT_TRUE(platform.reset().ok());
    ASSERT_TRUE(platform.script("/api/auth/refresh", c.reply, 1).ok());
    Outcome o = handoff();
    EXPECT_EQ(o.result, std::string("word ") + c.word);
    EXPECT_EQ(o.err, own_signin(c.word));
    EXPECT_EQ(record(), c.record_removed ? "none" : kStoredLine);
    auto refresh = platform.requests("/api/auth/refresh");
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(refresh[0].body, R"({"refreshToken":")" + kToken + R"("})");
    EXPECT_TRUE(platform.requests("/api/sso/ticket").empty());
    EXPECT_FALSE(lock_file_exists());
  }
}

TEST_F(StartHandoff, UnreachablePlatformIsOffline) {
  put_record();
  platform.stop();
  Outcome o = handoff();
  EXPECT_EQ(o.result, "word offline");
  EXPECT_EQ(o.err, own_signin("offline"));
  EXPECT_EQ(record(), kStoredLine);
}

TEST_F(StartHandoff, TicketFailuresAfterTheRotation) {
  const std::string rotated = "record user-7 ref-rotated-0123456789 ";
  struct Case {
    const char* reply;
    const char* word;
    bool removed;
  };
  const Case cases[] = {{R"({"status":403})", "refused", true},
                        {R"({"status":401})", "refused", true},
                        {R"({"status":502})", "offline", false},
                        {R"({"json":{"ticket":"short-ticket-15"}})", "offline", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    put_record();
    ASSERT_TRUE(platform.reset().ok());
    ASSERT_TRUE(platform.script("/api/auth/refresh",
                                R"({"json":{"token":"acc-fresh-0123456789","refreshToken":"ref-rotated-0123456789"}})", 1).ok());
    ASSERT_TRUE(platform.script("/api/sso/ticket", c.reply, 1).ok());
    Outcome o = handoff();
    EXPECT_EQ(o.result, std::string("word ") + c.word);
    EXPECT_EQ(o.err, own_signin(c.word));
    if (c.removed) {
      EXPECT_EQ(record(), "none");
    } else {
      EXPECT_EQ(record().rfind(rotated, 0), 0u) << record();  // the rotated record stays
    }
    auto ticket = platform.requests("/api/sso/ticket");
    ASSERT_EQ(ticket.size(), 1u);
    EXPECT_EQ(ticket[0].header("Authorization"), "Bearer acc-fresh-0123456789");
  }
}

TEST_F(StartHandoff, SuccessGivesTheHandoffAddressAndStoresTheRotatedRecord) {
  put_record();
  tolve::test::write_file(dir / "signed-out-at", "7\n");
  ASSERT_TRUE(platform.script("/api/auth/refresh",
                              R"({"json":{"token":"acc-fresh-0123456789","refreshToken":"ref-rotated-0123456789"}})", 1).ok());
  ASSERT_TRUE(platform.script("/api/sso/ticket", R"({"json":{"ticket":"tkt-0123456789abcdef"}})", 1).ok());
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  Outcome o = handoff(kOrigin + "/app/pellory?standalone=1&sv=1.0.0.13&q=a b#top");
  EXPECT_EQ(o.result, "address " + kOrigin + "/api/sso/session?ticket=tkt-0123456789abcdef&next=" +
                          "%2Fapp%2Fpellory%3Fstandalone%3D1%26sv%3D1.0.0.13%26q%3Da%20b%23top");
  EXPECT_EQ(o.last_seen, "last-seen 7");
  EXPECT_EQ(o.err, "[tolve-signin] start: shared session \xE2\x86\x92 ticket hand-off\n");
  const std::string now = record();
  ASSERT_EQ(now.rfind("record user-7 ref-rotated-0123456789 ", 0), 0u) << now;
  EXPECT_GE(std::stoll(now.substr(now.rfind(' ') + 1)), before);
  EXPECT_FALSE(lock_file_exists());
}

// ---- Jobs ------------------------------------------------------------------------------

using SigninJobs = SigninProcesses;

TEST_F(SigninJobs, MintWritesTheRecordThatAnotherProcessThenSees) {
  ProcessResult r = driver({"mint", " acc-page-0123456789 "});
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(r.err, "[tolve-signin] mint: shared record written\n");
  auto ticket = platform.requests("/api/sso/ticket");
  ASSERT_EQ(ticket.size(), 1u);
  EXPECT_EQ(ticket[0].header("Authorization"), "Bearer  acc-page-0123456789 ");
  EXPECT_EQ(platform.requests("/api/sso/client-session").size(), 1u);
  EXPECT_EQ(record().rfind("record user-7 ref-", 0), 0u);
  EXPECT_EQ(driver({"mode", "--tolve-signin-state"}).out, "shared sign-in: signed in\n");
  EXPECT_FALSE(lock_file_exists());
}

TEST_F(SigninJobs, FailuresLeaveTheStoredRecord) {
  struct Case {
    const char* job;  // "mint" or "adopt"
    const char* input;
    const char* path;   // scripted path, or nullptr
    const char* reply;
    const char* word;
  };
  const Case cases[] = {
      {"mint", " \t ", nullptr, nullptr, "bad-token"},
      {"adopt", "", nullptr, nullptr, "bad-ticket"},
      {"mint", "acc-page-0123456789", "/api/sso/ticket", R"({"status":403})", "refused"},
      {"mint", "acc-page-0123456789", "/api/sso/ticket", R"({"status":500})", "unavailable"},
      {"mint", "acc-page-0123456789", "/api/sso/ticket", R"({"json":[]})", "bad-reply"},
      {"mint", "acc-page-0123456789", "/api/sso/client-session", R"({"status":401})", "refused"},
      {"adopt", "tkt-page-0123456789", "/api/sso/client-session", R"({"json":{"user":"user-7","token":"a","refreshToken":"ref-0123456789abcdef"}})", "bad-reply"},
      {"adopt", "tkt-page-0123456789", "/api/sso/client-session",
       R"({"json":{"user":{"id":"user-7"},"token":"a","refreshToken":"abcdefghijklmno"}})", "no-vault"},
      {"mint", "acc-page-0123456789", "/api/sso/client-session",
       R"({"json":{"user":{"id":"user.7"},"token":"a","refreshToken":"ref-0123456789abcdef"}})", "no-vault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.job) + " " + (c.reply ? c.reply : c.input));
    put_record();
    ASSERT_TRUE(platform.reset().ok());
    if (c.path) {
      ASSERT_TRUE(platform.script(c.path, c.reply, 1).ok());
    }
    ProcessResult r = driver({c.job, c.input});
    EXPECT_EQ(r.out, std::string("error ") + c.word + "\n");
    EXPECT_EQ(r.err, std::string("[tolve-signin] ") + c.job + ": " + c.word + "\n");
    EXPECT_EQ(record(), kStoredLine);
    if (!c.path) {
      EXPECT_TRUE(platform.requests().empty());
    }
    EXPECT_FALSE(lock_file_exists());
  }
}

TEST_F(SigninJobs, AdoptRedeemsTheTicketAsReceived) {
  ProcessResult r = driver({"adopt", " tkt-page-0123456789"});
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(r.err, "[tolve-signin] adopt: shared record written\n");
  auto redeem = platform.requests("/api/sso/client-session");
  ASSERT_EQ(redeem.size(), 1u);
  EXPECT_EQ(redeem[0].body, R"({"ticket":" tkt-page-0123456789"})");
  EXPECT_TRUE(platform.requests("/api/sso/ticket").empty());
}

TEST_F(SigninJobs, UnreachablePlatformIsUnavailable) {
  put_record();
  platform.stop();
  for (const char* job : {"mint", "adopt"}) {
    ProcessResult r = driver({job, "input-0123456789"});
    EXPECT_EQ(r.out, "error unavailable\n");
    EXPECT_EQ(r.err, std::string("[tolve-signin] ") + job + ": unavailable\n");
  }
  EXPECT_EQ(record(), kStoredLine);
}

TEST_F(SigninJobs, BusyWhileAnotherProcessHoldsTheLock) {
  put_record();
  Child holder = hold_lock();
  for (const char* job : {"mint", "adopt", "forget"}) {
    ProcessResult r = driver({job, "input-0123456789"});
    EXPECT_EQ(r.out, "error busy\n") << job;
    EXPECT_EQ(r.err, std::string("[tolve-signin] ") + job + ": busy\n");
  }
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_EQ(record(), kStoredLine);
  EXPECT_EQ(stamp(), 0);
}

TEST_F(SigninJobs, ForgetWithAndWithoutARecordAdvancesTheStamp) {
  put_record();
  tolve::test::write_file(dir / "signed-out-at", "100\n");
  ProcessResult r = driver({"forget"});
  EXPECT_EQ(r.out, "true\n");
  EXPECT_EQ(r.err, "[tolve-signin] forget: record removed\n");
  EXPECT_EQ(record(), "none");
  auto logout = platform.requests("/api/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].body, R"({"everywhere":true,"refreshToken":")" + kToken + R"("})");
  const std::int64_t first = stamp();
  EXPECT_GT(first, 100);

  r = driver({"forget"});
  EXPECT_EQ(r.out, "false\n");
  EXPECT_EQ(r.err, "[tolve-signin] forget: no record\n");
  EXPECT_GT(stamp(), first);
  EXPECT_EQ(platform.requests("/api/auth/logout").size(), 1u);
}

TEST_F(SigninJobs, StateCommandReadsTheStore) {
  struct Case {
    std::string stored;  // empty: none
    std::optional<std::string> sw;
    const char* out;
  };
  const Case cases[] = {
      {"", std::nullopt, "{\"signed_in\":false}\n"},
      {kRecord, std::nullopt, "{\"signed_in\":true}\n"},
      {kRecord, "0", "{\"signed_in\":false}\n"},
      {R"({"v":1,"user_id":"user-7","refresh_token":"abcdefghijklmno"})", std::nullopt, "{\"signed_in\":false}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(driver({"clear-record"}).exit_code, 0);
    if (!c.stored.empty()) put_record(c.stored);
    ProcessOptions o;
    o.env.emplace("TOLVE_SHARED_SIGNIN", c.sw);
    EXPECT_EQ(driver({"state"}, o).out, c.out);
  }
}

// ---- Command-line modes ----------------------------------------------------------------

using SigninModes = SigninProcesses;

TEST_F(SigninModes, StateModeWinsAndChangesNothing) {
  ProcessResult r = driver({"mode", "--tolve-signin-state"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n");
  put_record();
  for (auto args : {std::vector<std::string>{"mode", "--tolve-signin-state"},
                    std::vector<std::string>{"mode", "--tolve-signout", "--tolve-signin-state"},
                    std::vector<std::string>{"mode", "--tolve-signin-state", "--tolve-signout"}}) {
    r = driver(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed in\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(record(), kStoredLine);
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(SigninModes, SignOutModeLines) {
  put_record();
  ProcessResult r = driver({"mode", kOrigin + "/app/other", "--tolve-signout", "--tolve-signout"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(platform.requests("/api/auth/logout").size(), 1u);
  EXPECT_EQ(record(), "none");
  r = driver({"mode", "--tolve-signout"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
}

TEST_F(SigninModes, SignOutFailsBusyWhileAnotherProcessHoldsTheLock) {
  put_record();
  Child holder = hold_lock();
  ProcessResult r = driver({"mode", "--tolve-signout"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_EQ(record(), kStoredLine);
}

TEST_F(SigninModes, WithoutACredentialStore) {
  put_record();
  ProcessOptions no_store;
  no_store.env.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  ProcessResult r = driver({"mode", "--tolve-signin-state"}, no_store);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out\n");
  r = driver({"mode", "--tolve-signout"}, no_store);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_EQ(record(), kStoredLine);
}

TEST_F(SigninModes, LookalikesAreNotSwitches) {
  put_record();
  for (const char* arg : {"--TOLVE-SIGNOUT", "--tolve-signout=1", "--tolve-signin-state=yes",
                          "-tolve-signout", "--tolve-signout "}) {
    ProcessResult r = driver({"mode", arg});
    EXPECT_EQ(r.exit_code, 99) << arg;  // the driver's "no mode"
    EXPECT_EQ(r.out, "no mode\n");
  }
  EXPECT_EQ(record(), kStoredLine);
}

}  // namespace
