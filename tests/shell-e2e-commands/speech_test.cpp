// Speech in the real shell, with stand-ins for `which` and `spd-say` on the shell's PATH that
// write down every call: the speech commands themselves, and the page script's speech bridge
// answering through them and the capability table.
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "session.h"

namespace tolve::e2e::cmd {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// A program on PATH that appends its name and arguments to `log` (fields split by 0x1F,
// calls ended by 0x1E), then runs `then`.
std::string recorder(const std::string& name, const fs::path& log, const std::string& then) {
  return "{ printf '%s' '" + name + "'; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; "
         "printf '\\036'; } >> '" + log.string() + "'\n" + then;
}

Calls read_calls(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Calls calls;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\x1e', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> fields;
    std::string call = text.substr(start, end - start);
    std::size_t f = 0;
    for (std::size_t g; (g = call.find('\x1f', f)) != std::string::npos; f = g + 1) {
      fields.push_back(call.substr(f, g - f));
    }
    fields.push_back(call.substr(f));
    calls.push_back(std::move(fields));
  }
  return calls;
}

std::string show(const Calls& calls) {
  std::string out;
  for (const auto& c : calls) {
    out += "\n  [";
    for (std::size_t i = 0; i < c.size(); ++i) {
      out += (i ? ", \"" : "\"") + (c[i].size() > 40 ? c[i].substr(0, 40) + "..." : c[i]) + "\"";
    }
    out += "]";
  }
  return out.empty() ? " (none)" : out;
}

enum class Backend { kSpeaks, kNone, kWhichOnly, kCancelHangs };

// A session whose PATH has a recording `which` and, as asked, a recording `spd-say`
// (kCancelHangs: one whose cancel writes its process id to hung.pids and never ends).
class SpeechSession : public Session {
 public:
  explicit SpeechSession(Backend backend) {
    // `which` finds a program only in its own folder, so the machine's programs play no part.
    const std::string which_rule =
        backend == Backend::kWhichOnly ? "exit 0" : "[ -x \"$(dirname \"$0\")/$1\" ]";
    bin().add("which", recorder("which", log(), which_rule));
    if (backend == Backend::kSpeaks) bin().add("spd-say", recorder("spd-say", log(), "exit 0"));
    if (backend == Backend::kCancelHangs) {
      bin().add("spd-say", recorder("spd-say", log(),
                                    "[ \"$1\" = -C ] && { echo $$ >> '" + hung_pids().string() +
                                        "'; exec sleep 120; }\nexit 0"));
    }
    test::write_file(log(), "");
  }
  fs::path log() const { return root() / "calls.log"; }
  fs::path hung_pids() const { return root() / "hung.pids"; }
  Calls calls() const { return read_calls(log()); }
  void forget_calls() const { test::write_file(log(), ""); }
  // The calls, once there are `count` of them (the speaking process is not waited for by the
  // shell, so its call may come a little after the answer).
  Calls calls_once(std::size_t count) const {
    Calls seen;
    eventually([&] { return (seen = calls()).size() >= count; }, 5s);
    std::this_thread::sleep_for(200ms);  // and no call more than that
    return calls();
  }
};

// The page posts a ping to its own window and says whether the bridge answered.
const char* kPing = R"(
  return await new Promise((resolve) => {
    addEventListener("message", (e) => {
      if (e.data && e.data.type === "tolve.tts.pong") resolve("pong");
    });
    window.postMessage({ type: "tolve.tts.ping" }, "*");
    setTimeout(() => resolve("silence"), 2000);
  });)";

const std::vector<std::string> kProbe{"which", "spd-say"};
const std::vector<std::string> kCancel{"spd-say", "-C"};

TEST(ShellSpeech, SpeakCancelsThenSpeaksWithRateLanguageAndText) {
  SpeechSession s(Backend::kSpeaks);
  s.start();
  const std::string persian400 = [] {
    std::string t;
    for (int i = 0; i < 400; ++i) t += "\xD8\xB3";  // س, two bytes each
    return t;
  }();
  struct Case {
    const char* what;
    json args;
    std::vector<std::string> speak;  // empty: nothing but the probe runs
  };
  const std::vector<Case> cases{
      {"rate 1.5, lang fa-IR", {{"text", "salam"}, {"lang", "fa-IR"}, {"rate", 1.5}},
       {"spd-say", "-r", "50", "-l", "fa", "salam"}},
      {"rate 0", {{"text", "hello"}, {"rate", 0}}, {"spd-say", "-r", "-90", "hello"}},
      {"rate 7", {{"text", "hello"}, {"rate", 7}}, {"spd-say", "-r", "100", "hello"}},
      {"rate 0.5", {{"text", "hello"}, {"rate", 0.5}}, {"spd-say", "-r", "-50", "hello"}},
      {"rate beyond a float", {{"text", "hello"}, {"rate", 1e300}}, {"spd-say", "-r", "100", "hello"}},
      {"rate far below", {{"text", "hello"}, {"rate", -1e300}}, {"spd-say", "-r", "-90", "hello"}},
      {"no rate, no lang", {{"text", "hello"}}, {"spd-say", "-r", "0", "hello"}},
      {"rate null, lang en_US", {{"text", "hi"}, {"lang", "en_US"}, {"rate", nullptr}},
       {"spd-say", "-r", "0", "-l", "en", "hi"}},
      {"empty lang", {{"text", "hi"}, {"lang", ""}}, {"spd-say", "-r", "0", "-l", "", "hi"}},
      {"500 letters", {{"text", std::string(400, 'a') + std::string(100, 'b')}},
       {"spd-say", "-r", "0", std::string(400, 'a')}},
      {"400 Persian letters", {{"text", persian400}}, {"spd-say", "-r", "0", persian400}},
      {"blanks kept", {{"text", " two  words "}}, {"spd-say", "-r", "0", " two  words "}},
      {"text like an option", {{"text", "-5 degrees"}}, {"spd-say", "-r", "0", "--", "-5 degrees"}},
      {"only white space", {{"text", " \t\xE3\x80\x80 "}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.forget_calls();
    EXPECT_RESOLVES(s.invoke("main", "tts_speak", c.args), nullptr);
    Calls want{kProbe};
    if (!c.speak.empty()) {
      want.push_back(kCancel);
      want.push_back(c.speak);
    }
    const Calls got = s.calls_once(want.size());
    EXPECT_EQ(got, want) << "calls:" << show(got);
  }

  s.forget_calls();
  EXPECT_RESOLVES(s.invoke("main", "tts_stop"), nullptr);
  EXPECT_EQ(s.calls_once(2), (Calls{kProbe, kCancel}));

  s.forget_calls();
  EXPECT_REJECTS(s.invoke("main", "tts_speak", {{"lang", "fa"}}),
                 "invalid args `text` for command `tts_speak`: command tts_speak missing required "
                 "key text");
  EXPECT_REJECTS_STARTING(s.invoke("main", "tts_speak", {{"text", "x"}, {"rate", "fast"}}),
                          "invalid args `rate` for command `tts_speak`: ");
  EXPECT_EQ(s.calls_once(0), Calls{}) << "an argument error started a program";
}

// tts_available probes once for the life of the process; the page script's bridge answers a
// ping and speaks through the real commands.
TEST(ShellSpeech, AvailabilityIsProbedOnceAndTheBridgeSpeaksThroughTheCommands) {
  SpeechSession s(Backend::kSpeaks);
  s.start();
  EXPECT_EQ(s.calls(), Calls{}) << "nothing is probed before a page asks";
  EXPECT_RESOLVES(s.invoke("main", "tts_available"), true);
  EXPECT_RESOLVES(s.invoke("main", "tts_available"), true);
  EXPECT_RESOLVES(s.eval("main", kPing), "pong");
  EXPECT_EQ(s.calls_once(1), Calls{kProbe}) << "probed more than once";

  // The bridge trims the text, passes the language and the rate it accepts.
  s.forget_calls();
  EXPECT_RESOLVES(s.eval("main", R"(
    window.postMessage({ type: "tolve.tts.speak", text: "  hello bridge  ", lang: "en-US",
                         rate: 2 }, "*");
    return true;)"),
                  true);
  const Calls got = s.calls_once(3);
  EXPECT_EQ(got, (Calls{kProbe, kCancel, {"spd-say", "-r", "100", "-l", "en", "hello bridge"}}))
      << "calls:" << show(got);
}

TEST(ShellSpeech, WithoutABackendThereIsNoNativeSpeech) {
  SpeechSession s(Backend::kNone);
  s.start();
  EXPECT_RESOLVES(s.invoke("main", "tts_available"), false);
  EXPECT_REJECTS(s.invoke("main", "tts_speak", {{"text", "hello"}}), "no tts backend");
  EXPECT_RESOLVES(s.invoke("main", "tts_stop"), nullptr);
  EXPECT_RESOLVES(s.eval("main", kPing), "silence");
  EXPECT_EQ(s.calls_once(3), (Calls{kProbe, kProbe, kProbe}))
      << "one probe each for the three commands, and only probes";
}

// `which` says yes but there is no speech program: the speaking process cannot be started,
// and the page gets the system's words for it.
TEST(ShellSpeech, ASpeechProgramThatCannotStartGivesTheSystemsWords) {
  SpeechSession s(Backend::kWhichOnly);
  s.start();
  EXPECT_RESOLVES(s.invoke("main", "tts_available"), true);
  EXPECT_REJECTS(s.invoke("main", "tts_speak", {{"text", "hello"}}), "No such file or directory");
  EXPECT_RESOLVES(s.invoke("main", "tts_stop"), nullptr);
  EXPECT_TRUE(s.shell().running());
}

// A speech service that hangs on the cancel: each cancel is ended after its time, the call that
// waited for it is answered, and the window's next calls are answered too.
TEST(ShellSpeech, ACancelThatHangsIsEndedAndTheShellGoesOn) {
  SpeechSession s(Backend::kCancelHangs);
  s.start();
  EXPECT_RESOLVES(s.pages().invoke("main", "tts_stop", json::object(), 10s), nullptr);
  EXPECT_RESOLVES(s.pages().invoke("main", "tts_speak", {{"text", "hello"}}, 10s), nullptr);
  const Calls got = s.calls_once(5);
  EXPECT_EQ(got, (Calls{kProbe, kCancel, kProbe, kCancel, {"spd-say", "-r", "0", "hello"}}))
      << "calls:" << show(got);
  EXPECT_RESOLVES(s.pages().invoke("main", "tts_available", json::object(), 5s), true);
  EXPECT_RESOLVES(s.pages().invoke("main", "tolve_window_ctl", {{"op", "framed"}}, 5s), nullptr);

  std::ifstream in(s.hung_pids());
  std::vector<pid_t> pids;
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t pid : pids) {
    EXPECT_TRUE(eventually([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 5s))
        << "the cancel " << pid << " still runs";
  }
  EXPECT_TRUE(s.shell().running());
}

}  // namespace
}  // namespace tolve::e2e::cmd
