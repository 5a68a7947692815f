// A platform that misbehaves, met by every sign-in path in real processes: the start-up
// hand-off, mint, share (adopt), forget and the shell's sign-out mode each end with their
// outcome word within the client's time-outs, and leave the stored record as they should.
// And a device-lock holder killed with SIGKILL: the others are busy until its file is older
// than 20 s, then take it over.
//
// Each suite is a CTest entry of its own (own namespace, fake platform and keyring), so the
// 8 s time-outs of different paths run side by side.
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "signin_processes.h"

namespace reliability {
namespace {

using tolve::test::Child;
using tolve::test::ProcessResult;

// One misbehaviour of the platform, as a scripted reply.
struct Fault {
  const char* name;
  const char* reply;
  const char* job_word;  // what a job answers: "unavailable" or "bad-reply"
  bool times_out;        // the client's 8 s time-out is what ends it
};

const Fault kFaults[] = {
    {"accepts and never answers", R"({"action":"hang"})", "unavailable", true},
    {"head, then a stalled body", R"({"status":200,"body":"{\"ticket\":\"tkt-0123456789abcdef\"}","stall_after":4})",
     "bad-reply", true},
    {"connection reset", R"({"action":"reset"})", "unavailable", false},
    {"closed without a reply", R"({"action":"close"})", "unavailable", false},
    {"status 500", R"({"status":500,"body":"internal error"})", "unavailable", false},
    {"bytes that are not HTTP", R"({"action":"garbage"})", "unavailable", false},
};

const std::string kStored = "ref-stored-0123456789";
const std::string kStoredLine = "record user-7 " + kStored + " 1";
const std::string kRotated = "ref-rotated-0123456789";
const char* kRotation = R"({"json":{"token":"acc-fresh-0123456789","refreshToken":"ref-rotated-0123456789"}})";

class Faults : public SigninProcesses {
 protected:
  // Scripts `fault` for every request to `path`, after a reset of the platform. Every one:
  // when a kept connection dies before any reply, the HTTP client sends the request once more
  // on a new connection, and that one must meet the fault too.
  void arm(const std::string& path, const Fault& fault) {
    ASSERT_TRUE(platform.reset().ok());
    ASSERT_TRUE(platform.config(R"({"user_id":"user-7"})").ok());
    ASSERT_TRUE(platform.script(path, fault.reply, 0).ok());
  }
  // The time a path may take: the 8 s time-out (connect and TLS are quick on loopback) with
  // room for a loaded machine, or a few seconds when the fault shows at once.
  static void expect_in_time(const ProcessResult& r, const Fault& fault) {
    if (fault.times_out) {
      EXPECT_GE(r.elapsed, 7s) << "the time-out, not something earlier, ended it";
      EXPECT_LT(r.elapsed, 20s);
    } else {
      EXPECT_LT(r.elapsed, 8s);
    }
  }
  void expect_clean() { EXPECT_FALSE(lock_file_exists()) << "lock file left behind"; }
};

const std::string kHandoffStart = "https://app.tolve.test/app/pellory?standalone=1&sv=1.0.0.13";

using FaultsHandoff = Faults;

TEST_F(FaultsHandoff, RefreshFaultsAreOfflineAndKeepTheRecord) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    put_record(kStored);
    arm("/api/auth/refresh", f);
    ProcessResult r = driver({"handoff", kHandoffStart});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "word offline");
    EXPECT_EQ(r.err, "[tolve-signin] start: own sign-in (offline)\n");
    expect_in_time(r, f);
    EXPECT_EQ(record(), kStoredLine);
    EXPECT_TRUE(platform.requests("/api/sso/ticket").empty());
    expect_clean();
  }
}

TEST_F(FaultsHandoff, TicketFaultsAfterTheRotationAreOfflineAndKeepTheRotatedRecord) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    put_record(kStored);
    arm("/api/sso/ticket", f);
    ASSERT_TRUE(platform.script("/api/auth/refresh", kRotation, 1).ok());
    ProcessResult r = driver({"handoff", kHandoffStart});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "word offline");
    EXPECT_EQ(r.err, "[tolve-signin] start: own sign-in (offline)\n");
    expect_in_time(r, f);
    EXPECT_EQ(record().rfind("record user-7 " + kRotated + " ", 0), 0u) << record();
    expect_clean();
  }
}

using FaultsMint = Faults;

TEST_F(FaultsMint, FaultsOfEitherCallGiveTheirWordAndKeepTheRecord) {
  for (const char* path : {"/api/sso/ticket", "/api/sso/client-session"}) {
    for (const Fault& f : kFaults) {
      SCOPED_TRACE(std::string(path) + ": " + f.name);
      put_record(kStored);
      arm(path, f);
      ProcessResult r = driver({"mint", "acc-page-0123456789"});
      EXPECT_EQ(r.out, std::string("error ") + f.job_word + "\n");
      EXPECT_EQ(r.err, std::string("[tolve-signin] mint: ") + f.job_word + "\n");
      expect_in_time(r, f);
      EXPECT_EQ(record(), kStoredLine);
      expect_clean();
    }
  }
}

using FaultsShare = Faults;

TEST_F(FaultsShare, RedeemFaultsGiveTheirWordAndKeepTheRecord) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    put_record(kStored);
    arm("/api/sso/client-session", f);
    ProcessResult r = driver({"adopt", "tkt-page-0123456789"});
    EXPECT_EQ(r.out, std::string("error ") + f.job_word + "\n");
    EXPECT_EQ(r.err, std::string("[tolve-signin] adopt: ") + f.job_word + "\n");
    expect_in_time(r, f);
    EXPECT_EQ(record(), kStoredLine);
    expect_clean();
  }
}

using FaultsForget = Faults;

// The sign-out goes on whatever the platform does with the logout: the record goes, the
// stamp grows; the job and the shell's own sign-out mode alike.
TEST_F(FaultsForget, JobAndSignOutModeRemoveTheRecordWhateverTheLogoutMeets) {
  for (bool mode : {false, true}) {
    for (const Fault& f : kFaults) {
      SCOPED_TRACE(std::string(mode ? "sign-out mode: " : "forget job: ") + f.name);
      put_record(kStored);
      arm("/api/auth/logout", f);
      const std::int64_t before = stamp();
      ProcessResult r = mode ? shell({"--tolve-signout"}) : driver({"forget"});
      if (mode) {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.out, "true\n");
        EXPECT_EQ(r.err, "[tolve-signin] forget: record removed\n");
      }
      EXPECT_LT(r.elapsed, 20s);
      EXPECT_FALSE(platform.requests("/api/auth/logout").empty());
      EXPECT_EQ(record(), "none");
      EXPECT_GT(stamp(), before);
      expect_clean();
    }
  }
}

// Each call is sent once: a one-time ticket sent twice can be minted or redeemed twice, or
// refused as a replay although the first request reached the platform. An HTTP client that
// keeps the connection of the call before sends a request again, on a new connection, when
// that kept connection dies without a reply; every sign-in call has a connection of its own,
// so a request whose connection dies is sent once and the call fails.
TEST_F(FaultsMint, ACallWhoseConnectionDiesIsSentOnceAndFails) {
  for (const char* reply : {R"({"action":"reset"})", R"({"action":"close"})"}) {
    SCOPED_TRACE(reply);
    put_record(kStored);
    ASSERT_TRUE(platform.reset().ok());
    ASSERT_TRUE(platform.config(R"({"user_id":"user-7"})").ok());
    ASSERT_TRUE(platform.script("/api/sso/client-session", reply, 1).ok());
    ProcessResult r = driver({"mint", "acc-page-0123456789"});
    EXPECT_EQ(platform.requests("/api/sso/client-session").size(), 1u);
    EXPECT_EQ(r.out, "error unavailable\n");
    EXPECT_EQ(record(), kStoredLine);
  }
}

// ---- A holder killed while it holds the device lock ----------------------------------------

class AbandonedLock : public SigninProcesses {
 protected:
  // A driver that takes the lock and is killed with SIGKILL: its file stays.
  void kill_a_holder() {
    auto c = Child::spawn({kDriver, "hold-lock", "60"},
                          tolve::test::ProcessOptions{.env = {{"TOLVE_SIGNIN_DIR", dir.path().string()}}});
    ASSERT_TRUE(c.ok()) << c.error();
    ASSERT_EQ(c->read_line(10s), std::optional<std::string>("held"));
    c->signal(SIGKILL);
    EXPECT_EQ(c->wait(10s).signal, SIGKILL);
    ASSERT_TRUE(lock_file_exists());
  }
  // Makes the abandoned file look `age` old.
  void age_lock(std::chrono::milliseconds age) {
    std::filesystem::last_write_time(dir / "device.lock",
                                     std::filesystem::file_time_type::clock::now() - age);
  }
};

TEST_F(AbandonedLock, OthersAreBusyUntilTheFileIsOlderThan20SecondsThenTakeItOver) {
  put_record(kStored);
  kill_a_holder();

  // Young enough to stay under 20 s for the whole 3 s wait: every path is busy, nothing changes.
  age_lock(10s);
  ProcessResult r = shell({"--tolve-signout"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_GE(r.elapsed, 3s);
  age_lock(10s);
  r = driver({"mint", "acc-page-0123456789"});
  EXPECT_EQ(r.out, "error busy\n");
  age_lock(10s);
  r = driver({"handoff", kHandoffStart});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "word busy");
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_EQ(record(), kStoredLine);
  EXPECT_EQ(stamp(), 0);

  // A file that passes 20 s while a contender waits is taken over then, not earlier.
  age_lock(18500ms);
  r = driver({"mint", "acc-page-0123456789"});
  EXPECT_EQ(r.out, "true\n");
  EXPECT_GE(r.elapsed, 1s);
  EXPECT_FALSE(lock_file_exists());
  EXPECT_EQ(record().rfind("record user-7 ref-", 0), 0u);

  // Already older than 20 s: taken over at once, by the shell's sign-out mode this time.
  kill_a_holder();
  age_lock(21s);
  r = shell({"--tolve-signout"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
  EXPECT_LT(r.elapsed, 3s);
  EXPECT_FALSE(lock_file_exists());
  EXPECT_EQ(record(), "none");
  EXPECT_GT(stamp(), 0);
}

}  // namespace
}  // namespace reliability
