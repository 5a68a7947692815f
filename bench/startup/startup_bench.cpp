// Start-up and memory of the shell against WebKitGTK's own MiniBrowser on the same page, the
// shell's start-up against a bare WebKitGTK window (bare_window.cpp) on that page, and the
// shell's start-up with the shared sign-in hand-off against start-up with it switched off.
// Not a test. Runs inside tests/harness/isolate, with-keyring and with-display (bench/run does
// that), against the fake platform:
//   startup_bench MINIBROWSER [ROUNDS]
// Start-up is the time from starting the program to the page's load event (the page reports
// its own wall clock, so polling adds nothing); memory is the proportional set size of every
// process of the run (UI, web and network processes), 1.5 s after the load. Rounds alternate
// the programs; each figure is the median. Prints one line per figure, then where the shell's
// start-up time goes (the shell's own time marks, TOLVE_STARTUP_TRACE, and the arrival times
// of its requests at the platform), one indented line per phase.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cmath>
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
  std::map<std::string, double> phases;  // phase name -> ms
};

// The shell's time marks: name -> wall-clock ms (the first of each name).
std::map<std::string, double> read_marks(const std::filesystem::path& file) {
  std::map<std::string, double> marks;
  std::ifstream in(file);
  std::string name;
  double at = 0;
  while (in >> name >> at) marks.emplace(name, at);
  return marks;
}

// The phases of one start-up, in the order they happen, each from one point to the next
// that was reached. Points: the shell's marks, and platform arrivals ("req:" + path).
struct Phase {
  const char* name;
  const char* from;
  const char* to;
};
constexpr Phase kPhases[] = {
    {"program start to entry", "spawn", "main"},
    {"application context", "main", "context"},
    {"framework start (GTK, web context)", "context", "hook"},
    {"entry to the window's build", "main", "window-start"},
    {"hand-off: settings, stamp", "handoff-start", "handoff-settings"},
    {"hand-off: device lock", "handoff-settings", "handoff-lock"},
    {"hand-off: store read", "handoff-lock", "handoff-record"},
    {"hand-off: refresh", "handoff-record", "handoff-refresh"},
    {"hand-off: store write", "handoff-refresh", "handoff-stored"},
    {"hand-off: ticket", "handoff-stored", "handoff-ticket"},
    {"hand-off: total", "handoff-start", "handoff-end"},
    {"boot language, script", "boot-language-start", "boot-language"},
    {"window and web view build", "window-start", "window"},
    {"first navigation to its request", "navigate", "req:first"},  // web and network process, connection
    {"landing redirect", "req:/api/sso/session", "req:/app/bench/page.html"},
    {"page request to load event", "req:/app/bench/page.html", "load"},
};

// The points of one run: the marks, the platform's arrival times of its requests, the load.
std::map<std::string, double> phases_of(std::map<std::string, double> points) {
  std::map<std::string, double> out;
  for (const Phase& p : kPhases) {
    auto from = points.find(p.from), to = points.find(p.to);
    if (from != points.end() && to != points.end()) out[p.name] = to->second - from->second;
  }
  return out;
}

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

  // The phases of one run from its time marks and the platform's log of its requests.
  std::map<std::string, double> phases(const std::filesystem::path& trace, std::int64_t started,
                                       double ms, long requests_after) {
    std::map<std::string, double> points = read_marks(trace);
    points["spawn"] = static_cast<double>(started);
    points["load"] = static_cast<double>(started) + ms;
    for (const auto& r : platform_.requests()) {
      if (r.seq <= requests_after) continue;
      points.emplace("req:" + r.path, r.time * 1000.0);
      // The first request of the web view: the landing address, or the page itself.
      if (r.path.rfind("/app/", 0) == 0 || r.path == "/api/sso/session")
        points.emplace("req:first", r.time * 1000.0);
    }
    // Where the window is built with its first address, the build issues the navigation.
    if (!points.contains("navigate") && points.contains("window-start"))
      points["navigate"] = points["window-start"];
    return phases_of(std::move(points));
  }

  long request_mark() {
    long seq = 0;
    for (const auto& r : platform_.requests()) seq = std::max(seq, r.seq);
    return seq;
  }

  // The shell on the page; `handoff`: with a stored record and the switch on.
  Sample shell(const std::string& run, bool handoff, bool memory) {
    Sample s;
    if (handoff) {
      if (!e2e::store_shared_record("user-1", "ref-bench-0123456789abcdef").ok()) return s;
    }
    tolve::test::TempDir trace_dir;
    const std::filesystem::path trace = trace_dir / "marks";
    e2e::ShellOptions options;
    options.args.push_back(page(run));
    options.env["TOLVE_STARTUP_TRACE"] = trace.string();
    if (!handoff) options.env["TOLVE_SHARED_SIGNIN"] = std::string("0");
    e2e::Shell shell(options);
    const long after = pages_.last_seq();
    const long requests_after = request_mark();
    const std::int64_t started = wall_ms();
    if (!shell.start().ok()) return s;
    if (auto ms = load_after(run, started, after)) {
      s.startup_ms = *ms;
      s.phases = phases(trace, started, *ms, requests_after);
    }
    if (memory && s.startup_ms >= 0) {
      std::this_thread::sleep_for(1500ms);
      s.pss = pss_mib(shell.home());
    }
    shell.stop();
    return s;
  }

  // A bare WebKitGTK window on the page, with its own private folders.
  Sample bare(const std::string& run) {
    Sample s;
    tolve::test::TempDir dir;
    const std::filesystem::path home = dir / "home";
    // The same variables as the shell's runs.
    std::map<std::string, std::optional<std::string>> env = e2e::private_folders(dir.path());
    const std::filesystem::path trace = dir / "marks";
    env["TOLVE_STARTUP_TRACE"] = trace.string();
    const long after = pages_.last_seq();
    const long requests_after = request_mark();
    const std::int64_t started = wall_ms();
    auto child = tolve::test::Child::spawn({BENCH_BARE_WINDOW, page(run), BENCH_TRUST_PEM},
                                           tolve::test::ProcessOptions{.env = env});
    if (!child.ok()) return s;
    if (auto ms = load_after(run, started, after)) {
      s.startup_ms = *ms;
      s.phases = phases(trace, started, *ms, requests_after);
    }
    for (pid_t pid : e2e::processes_with_home(home)) kill(pid, SIGKILL);
    child->wait(5s);
    return s;
  }

  Sample minibrowser(const std::string& run) {
    Sample s;
    tolve::test::TempDir dir;
    const std::filesystem::path home = dir / "home";
    // The same variables as the shell's runs.
    std::map<std::string, std::optional<std::string>> env = e2e::private_folders(dir.path());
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
  bench.bare("warm-bare");
  bench.shell("warm-handoff", true, false);

  std::vector<double> shell_ms, mb_ms, bare_ms, shell_pss, mb_pss, handoff_ms;
  std::map<std::string, std::vector<double>> off_phases, on_phases, bare_phases;
  for (int i = 0; i < rounds; ++i) {
    const std::string n = std::to_string(i);
    Sample off = bench.shell("shell-" + n, false, true);
    Sample mb = bench.minibrowser("mb-" + n);
    Sample bare = bench.bare("bare-" + n);
    Sample on = bench.shell("handoff-" + n, true, false);
    shell_ms.push_back(off.startup_ms);
    shell_pss.push_back(off.pss);
    mb_ms.push_back(mb.startup_ms);
    mb_pss.push_back(mb.pss);
    bare_ms.push_back(bare.startup_ms);
    handoff_ms.push_back(on.startup_ms);
    for (const auto& [name, ms] : off.phases) off_phases[name].push_back(ms);
    for (const auto& [name, ms] : on.phases) on_phases[name].push_back(ms);
    for (const auto& [name, ms] : bare.phases) bare_phases[name].push_back(ms);
    std::fprintf(stderr,
                 "round %d: shell %.0f ms %.0f MiB, MiniBrowser %.0f ms %.0f MiB, bare window %.0f ms, "
                 "hand-off %.0f ms\n",
                 i, off.startup_ms, off.pss, mb.startup_ms, mb.pss, bare.startup_ms, on.startup_ms);
  }
  const double s = median(shell_ms), m = median(mb_ms), b = median(bare_ms),
               sp = median(shell_pss), mp = median(mb_pss), h = median(handoff_ms);
  if (s < 0 || m < 0 || b < 0 || sp < 0 || mp < 0 || h < 0) {
    std::fprintf(stderr, "a run did not load its page\n");
    return 1;
  }
  std::printf("%-32s shell %.0f ms / MiniBrowser %.0f ms = %.2f\n", "start-up to page load:", s, m, s / m);
  std::printf("%-32s shell %.0f ms / bare WebKitGTK window %.0f ms = %.2f\n", "", s, b, s / b);
  std::printf("%-32s shell %.0f MiB / MiniBrowser %.0f MiB = %.2f\n", "memory after load (PSS, all):", sp, mp, sp / mp);
  std::printf("%-32s hand-off %.0f ms / switch off %.0f ms = %.2f\n", "start-up with shared sign-in:", h, s, h / s);
  std::printf("  %-40s %12s %10s %10s\n", "where the start-up goes (ms, median)", "bare window", "switch off",
              "hand-off");
  auto cell = [](const std::map<std::string, std::vector<double>>& phases, const char* name) {
    auto it = phases.find(name);
    return it == phases.end() ? std::string("-") : std::to_string(std::lround(median(it->second)));
  };
  for (const Phase& p : kPhases) {
    std::string bw = cell(bare_phases, p.name), off = cell(off_phases, p.name),
                on = cell(on_phases, p.name);
    if (off == "-" && on == "-") continue;
    std::printf("  %-40s %12s %10s %10s\n", p.name, bw.c_str(), off.c_str(), on.c_str());
  }
  return 0;
}
