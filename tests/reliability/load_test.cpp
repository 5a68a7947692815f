// 32 processes at once, for a bounded time, doing what the maker's applications do to the one
// shared sign-in of a user: mint and share (the jobs), forget (the job and the shell's
// sign-out mode) and state (the command and the shell's state mode), against the fake
// platform and one real Secret Service. Meanwhile a watcher reads the stored entry and the
// sign-out stamp over and over.
//
// Shown: the entry is always absent or a valid record; the stamp never goes back; every
// answer is one the path may give; a process that found the lock busy gave up no sooner than
// its 3 s time-out; no lock file is left. The operations done, and the longest a busy process
// took past the time-out, are printed: that figure is the machine's load as much as the
// lock's; the lock's own time-out and poll are the shared sign-in library's tests'.
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "shared_signin/directory.h"
#include "shared_signin/record.h"
#include "shared_signin/store.h"
#include "signin_processes.h"

namespace reliability {
namespace {

namespace ss = tolve::shared_signin;
using Clock = std::chrono::steady_clock;

constexpr int kProcesses = 32;
constexpr auto kRunFor = 15s;
constexpr auto kLockTimeout = 3s;

struct Op {
  const char* name;
  bool shell;  // the shell binary in a command-line mode, else the test driver
  std::vector<std::string> args;
  std::set<std::string> answers;      // stdout, each with its line feed
  std::set<std::string> busy_answers;  // what "busy" looks like on this path (stdout or stderr)
};

std::vector<Op> operations(int lane, long round) {
  const std::string n = std::to_string(lane) + "x" + std::to_string(round);
  return {
      {"mint", false, {"mint", "acc-load-" + n + "-0123456789"}, {"true\n"}, {"error busy\n"}},
      {"share", false, {"adopt", "tkt-load-" + n + "-0123456789"}, {"true\n"}, {"error busy\n"}},
      {"forget", false, {"forget"}, {"true\n", "false\n"}, {"error busy\n"}},
      {"sign-out mode", true, {"--tolve-signout"},
       {"shared sign-in: signed out (record removed)\n", "shared sign-in: signed out (no record)\n"},
       {"shared sign-in: sign-out failed (busy)\n"}},
      {"state", false, {"state"}, {"{\"signed_in\":true}\n", "{\"signed_in\":false}\n"}, {}},
      {"state mode", true, {"--tolve-signin-state"},
       {"shared sign-in: signed in\n", "shared sign-in: signed out\n"}, {}},
  };
}

// Which operation each of the 32 lanes runs, round after round: the three that change the
// record (and so take the lock) on most lanes, reads on the rest.
const int kLaneOp[8] = {0, 0, 1, 2, 3, 4, 5, 0};

struct Tally {
  long done = 0;
  long busy = 0;
};

using Load = SigninProcesses;

TEST_F(Load, ThirtyTwoProcessesKeepTheSharedSignInConsistent) {
  put_record("ref-load-start-0123456789");
  std::mutex m;
  std::map<std::string, Tally> tally;
  std::vector<std::string> failures;
  std::chrono::milliseconds worst_overshoot{};
  auto fail = [&](std::string what) {
    std::lock_guard<std::mutex> l(m);
    if (failures.size() < 20) failures.push_back(std::move(what));
  };

  // The watcher: the stored entry and the stamp, as any other application would read them.
  std::atomic<bool> stop{false};
  long entry_reads = 0, entries_seen = 0, stamp_reads = 0;
  std::int64_t highest_stamp = 0;
  std::thread watcher([&] {
    auto store = ss::platform_credential_store();
    const ss::VaultIds ids = ss::vault_ids();
    while (!stop.load()) {
      auto entry = store->read(ids);
      if (entry.ok()) {
        ++entry_reads;
        if (entry.value()) {
          ++entries_seen;
          if (!ss::SharedRecord::parse(*entry.value())) fail("stored entry is no valid record: " + *entry.value());
        }
      }
      // A reader may meet the file while it is rewritten (empty); a number it reads never
      // goes below one read before.
      const std::int64_t s = ss::read_signed_out_at(dir.path());
      ++stamp_reads;
      if (s != 0) {
        if (s < highest_stamp) fail("stamp went back from " + std::to_string(highest_stamp) + " to " + std::to_string(s));
        highest_stamp = std::max(highest_stamp, s);
      }
      std::this_thread::sleep_for(10ms);
    }
  });

  const auto started = Clock::now();
  const auto deadline = started + kRunFor;
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kProcesses; ++lane) {
    lanes.emplace_back([&, lane] {
      for (long round = 0; Clock::now() < deadline; ++round) {
        const Op op = operations(lane, round)[kLaneOp[lane % 8]];
        tolve::test::ProcessResult r = run(op.shell ? kShell : kDriver, op.args, 30s);
        const std::string& said = op.shell && r.exit_code == 2 ? r.err : r.out;
        const bool busy = op.busy_answers.count(said) != 0;
        std::lock_guard<std::mutex> l(m);
        Tally& t = tally[op.name];
        ++t.done;
        if (busy) {
          ++t.busy;
          worst_overshoot = std::max<std::chrono::milliseconds>(worst_overshoot, r.elapsed - kLockTimeout);
          // Measured from outside the child, which only lengthens it: giving up sooner than the
          // time-out is a fault whatever the load (a little room for the child's own clock).
          if (r.elapsed < kLockTimeout - 200ms) {
            failures.push_back(std::string(op.name) + " was busy after " +
                               std::to_string(r.elapsed.count()) + " ms");
          }
        } else if (op.answers.count(said) == 0 || r.exit_code != 0) {
          if (failures.size() < 20) {
            failures.push_back(std::string(op.name) + " answered '" + said + "' (exit " +
                               std::to_string(r.exit_code) + ", stderr '" + r.err + "')");
          }
        }
      }
    });
  }
  for (auto& t : lanes) t.join();
  const auto took = Clock::now() - started;
  stop = true;
  watcher.join();

  long total = 0;
  std::string summary;
  for (const auto& [name, t] : tally) {
    total += t.done;
    summary += "  " + name + ": " + std::to_string(t.done) + " (busy " + std::to_string(t.busy) + ")\n";
  }
  std::printf("load: %d processes, %ld operations in %.1f s\n%s"
              "  watcher: %ld entry reads (%ld with a record), %ld stamp reads, last stamp %lld\n"
              "  worst wait past the lock time-out: %lld ms\n",
              kProcesses, total, std::chrono::duration<double>(took).count(), summary.c_str(),
              entry_reads, entries_seen, stamp_reads, static_cast<long long>(highest_stamp),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(worst_overshoot).count()));
  std::fflush(stdout);

  for (const auto& f : failures) ADD_FAILURE() << f;
  EXPECT_GT(tally["mint"].done - tally["mint"].busy, 0) << "some mints got through";
  EXPECT_GT(tally["forget"].done + tally["sign-out mode"].done - tally["forget"].busy - tally["sign-out mode"].busy, 0);
  EXPECT_GT(entry_reads, 0);
  EXPECT_FALSE(lock_file_exists()) << "a lock file was left behind";
  EXPECT_GE(ss::read_signed_out_at(dir.path()), highest_stamp);
  const std::string last = record();
  EXPECT_TRUE(last == "none" || last.rfind("record user-7 ", 0) == 0) << last;
}

}  // namespace
}  // namespace reliability
