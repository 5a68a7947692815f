// Start-up and memory of the shell against WebKitGTK's own MiniBrowser on the same page, and
// the shell's start-up with the shared sign-in hand-off against start-up with it switched off.
// Not a test. Runs inside tests/harness/isolate, with-keyring and with-display (bench/run does
// that), against the fake platform:
//   startup_bench MINIBROWSER [ROUNDS]
// Start-up is the time from starting the program to the page's load event (the page reports
// its own wall clock, so polling adds nothing); memory is the proportional set size of every
// process of the run (UI, web and network processes), 1.5 s after the load. Rounds alternate
// the programs; each figure is the median. Prints one line per figure.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell_e2e.h"

namespace {

namespace e2e = tolve::e2e;
using e2e::json;
using namespace std::chrono_literals;

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}


double pss_mib(const std::filesystem::path& home) {
  return e2e::proc_kib(e2e::processes_with_home(home), "smaps_rollup", "Pss:") / 1024.0;
}

struct Sample {
  double startup_ms = -1;
  double pss = -1;
};

class Bench {
 public:
  explicit Bench(std::string minibrowser)
      : minibrowser_(std::move(minibrowser)),
        platform_(e2e::platform_options({BENCH_PAGES_DIR})),
        pages_(platform_) {}

  bool start() {
    if (!platform_.start()) {
      std::fprintf(stderr, "fake platform: %s\n", platform_.start_error().c_str());
      return false;
    }
    return true;
  }

  std::string page(const std::string& run) const {
    return e2e::platform_origin() + "/app/bench/page.html?run=" + run;
  }

  // The page's load, reported with its own clock, minus the start time.
  std::optional<double> load_after(const std::string& run, std::int64_t started, long after) {
    auto load = pages_.wait_for(
        [&](const json& r) { return r.value("event", "") == "bench-load" && r.value("run", "") == run; },
        60s, after);
    if (!load) return std::nullopt;
    return static_cast<double>((*load)["at"].get<std::int64_t>() - started);
  }

  // The shell on the page; `handoff`: with a stored record and the switch on.
  Sample shell(const std::string& run, bool handoff, bool memory) {
    Sample s;
    if (handoff) {
      if (!e2e::store_shared_record("user-1", "ref-bench-0123456789abcdef").ok()) return s;
    }
    e2e::ShellOptions options;
    options.args.push_back(page(run));
    if (!handoff) options.env["TOLVE_SHARED_SIGNIN"] = std::string("0");
    e2e::Shell shell(options);
    const long after = pages_.last_seq();
    const std::int64_t started = wall_ms();
    if (!shell.start().ok()) return s;
    if (auto ms = load_after(run, started, after)) s.startup_ms = *ms;
    if (memory && s.startup_ms >= 0) {
      std::this_thread::sleep_for(1500ms);
      s.pss = pss_mib(shell.home());
    }
    shell.stop();
    return s;
  }

  Sample minibrowser(const std::string& run) {
    Sample s;
    tolve::test::TempDir dir;
    const std::filesystem::path home = dir / "home";
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_STATE_HOME", (home / "state").string()}};
    std::filesystem::create_directories(home);
    const long after = pages_.last_seq();
    const std::int64_t started = wall_ms();
    auto child = tolve::test::Child::spawn({minibrowser_, "--ignore-tls-errors", page(run)},
                                           tolve::test::ProcessOptions{.env = env});
    if (!child.ok()) return s;
    if (auto ms = load_after(run, started, after)) {
      s.startup_ms = *ms;
      std::this_thread::sleep_for(1500ms);
      s.pss = pss_mib(home);
    }
    for (pid_t pid : e2e::processes_with_home(home)) kill(pid, SIGKILL);
    child->wait(5s);
    return s;
  }

 private:
  std::string minibrowser_;
  tolve::test::FakePlatform platform_;
  e2e::Pages pages_;
};

double median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MINIBROWSER [ROUNDS]\n", argv[0]);
    return 64;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  Bench bench(argv[1]);
  if (!bench.start()) return 1;

  // A first round of each warms the caches (program files, fonts) and is not counted.
  bench.shell("warm-shell", false, false);
  bench.minibrowser("warm-mb");
  bench.shell("warm-handoff", true, false);

  std::vector<double> shell_ms, mb_ms, shell_pss, mb_pss, handoff_ms, off_ms;
  for (int i = 0; i < rounds; ++i) {
    const std::string n = std::to_string(i);
    Sample off = bench.shell("shell-" + n, false, true);
    Sample mb = bench.minibrowser("mb-" + n);
    Sample on = bench.shell("handoff-" + n, true, false);
    shell_ms.push_back(off.startup_ms);
    off_ms.push_back(off.startup_ms);
    shell_pss.push_back(off.pss);
    mb_ms.push_back(mb.startup_ms);
    mb_pss.push_back(mb.pss);
    handoff_ms.push_back(on.startup_ms);
    std::fprintf(stderr, "round %d: shell %.0f ms %.0f MiB, MiniBrowser %.0f ms %.0f MiB, hand-off %.0f ms\n",
                 i, off.startup_ms, off.pss, mb.startup_ms, mb.pss, on.startup_ms);
  }
  const double s = median(shell_ms), m = median(mb_ms), sp = median(shell_pss), mp = median(mb_pss),
               h = median(handoff_ms), o = median(off_ms);
  if (s < 0 || m < 0 || sp < 0 || mp < 0 || h < 0) {
    std::fprintf(stderr, "a run did not load its page\n");
    return 1;
  }
  std::printf("%-32s shell %.0f ms / MiniBrowser %.0f ms = %.2f\n", "start-up to page load:", s, m, s / m);
  std::printf("%-32s shell %.0f MiB / MiniBrowser %.0f MiB = %.2f\n", "memory after load (PSS, all):", sp, mp, sp / mp);
  std::printf("%-32s hand-off %.0f ms / switch off %.0f ms = %.2f\n", "start-up with shared sign-in:", h, o, h / o);
  return 0;
}
