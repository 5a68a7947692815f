/*
 * Checks the speech commands against fake programs on PATH that log their calls, so the tests can
 * compare exact argument lists. Speaking runs in a set order: probe with which, cancel current
 * speech with spd-say -C, then start the new utterance without waiting for it. Because that last
 * call may be logged late, the tests wait for an expected number of log lines before comparing.
 */
#include "shell_core/speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support.h"

namespace {

using namespace tolve::shell_core;
using shell_core_test::FakeBin;
using Calls = std::vector<std::string>;

// `which` that finds spd-say (exit 0) and a recording spd-say.
void add_backend(FakeBin& bin) {
  bin.add("which", "exit 0");
  bin.add("spd-say");
}

// The argument is the distance from normal speed in percent: 1.5 gives (1.5 - 1) * 100 = 50.
// Halves round away from zero, so 1.125 (12.5) gives 13 and 0.875 gives -13. Results stay within
// -90 to 100, infinity included, and NaN falls back to normal speed.
TEST(TtsRateArgument, ClampScaleRoundAndLimit) {
  struct Case {
    double rate;
    const char* arg;
  };
  const Case cases[] = {
      {1.0, "0"},     {0.5, "-50"},   {1.5, "50"},    {2.0, "100"},  {7.0, "100"},
      {0.1, "-90"},   {0.0, "-90"},   {-3.0, "-90"},  {1.125, "13"}, {0.875, "-13"},
      {1.234, "23"},  {1e300, "100"}, {-1e300, "-90"},
      {std::numeric_limits<double>::infinity(), "100"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(tts_rate_argument(c.rate), c.arg) << c.rate;
}

TEST(TtsLanguageArgument, UpToTheFirstDashOrUnderscore) {
  EXPECT_EQ(tts_language_argument("fa-IR"), "fa");
  EXPECT_EQ(tts_language_argument("en_US"), "en");
  EXPECT_EQ(tts_language_argument("zh_Hant-TW"), "zh");
  EXPECT_EQ(tts_language_argument("de"), "de");
  EXPECT_EQ(tts_language_argument(""), "");
  EXPECT_EQ(tts_language_argument("-x"), "");
  EXPECT_EQ(tts_language_argument("_x"), "");
}

TEST(CutToScalars, CountsScalarValuesNotBytes) {
  const std::string ascii(500, 'a');
  EXPECT_EQ(cut_to_scalars(ascii, 400), std::string(400, 'a'));
  std::string persian;
  for (int i = 0; i < 401; ++i) persian += "\u0633";  // 2 bytes each
  // 401 letters of 2 bytes are cut to 400 letters, hence 800 bytes; a cut by bytes would keep just
  // 200 letters.
  EXPECT_EQ(cut_to_scalars(persian, 400).size(), 800u);
  EXPECT_EQ(cut_to_scalars("\U0001F600\U0001F600", 1), "\U0001F600");
  EXPECT_EQ(cut_to_scalars("ab", 400), "ab");
}

TEST(TtsSpeak, CancelsThenSpeaksWithRateLanguageAndText) {
  FakeBin bin;
  add_backend(bin);
  struct Case {
    std::string text;
    std::optional<std::string> lang;
    double rate;
    std::string speak;
  };
  // No language leaves out -l altogether, while an empty one is still passed as an empty argument.
  // Text that begins with a dash is preceded by -- so that it is not taken for an option.
  const Case cases[] = {
      {"salam", "fa-IR", 1.5, "[spd-say][-r][50][-l][fa][salam]"},
      {"hi there", std::nullopt, 1.0, "[spd-say][-r][0][hi there]"},
      {"x", "", 0.0, "[spd-say][-r][-90][-l][][x]"},
      {"  padded  ", "en_US", 7.0, "[spd-say][-r][100][-l][en][  padded  ]"},
      {"-5 degrees", std::nullopt, 1.0, "[spd-say][-r][0][--][-5 degrees]"},
  };
  // The log is not cleared between cases, so the count is cumulative and just the last three lines
  // belong to the current case.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    auto r = tts_speak(c.text, c.lang, c.rate);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    expected += 3;  // probe, cancel (waited for), speak (not waited for)
    const Calls calls = bin.wait_for_calls(expected);
    ASSERT_EQ(calls.size(), expected);
    EXPECT_EQ((Calls{calls.end() - 3, calls.end()}),
              (Calls{"[which][spd-say]", "[spd-say][-C]", c.speak}));
  }
}

TEST(TtsSpeak, LongTextIsCutTo400ScalarValues) {
  FakeBin bin;
  add_backend(bin);
  std::string persian;
  for (int i = 0; i < 400; ++i) persian += "\u0633";
  ASSERT_TRUE(tts_speak(std::string(500, 'a'), std::nullopt));
  ASSERT_TRUE(tts_speak(persian, std::nullopt));
  const Calls calls = bin.wait_for_calls(6);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2], "[spd-say][-r][0][" + std::string(400, 'a') + "]");
  EXPECT_EQ(calls[5], "[spd-say][-r][0][" + persian + "]");
}

TEST(TtsSpeak, WhiteSpaceOnlyTextStartsNothingAfterTheProbe) {
  FakeBin bin;
  add_backend(bin);
  for (const std::string text : {"   ", "", "\t\n", "\u3000\u00a0"}) {
    auto r = tts_speak(text, "fa", 1.0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
  }
  // A program started by mistake would log its call a little later, so give it time to show up;
  // the four lines expected are one probe for each text.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(bin.calls(), Calls(4, "[which][spd-say]"));
}

TEST(TtsSpeak, NoBackend) {
  {
    FakeBin bin;  // neither `which` nor spd-say
    EXPECT_EQ(tts_speak("hello", std::nullopt).error(), "no tts backend");
  }
  {
    FakeBin bin;  // `which` does not find it
    bin.add("which", "exit 1");
    bin.add("spd-say");
    EXPECT_EQ(tts_speak("hello", std::nullopt).error(), "no tts backend");
    tts_stop();
    EXPECT_EQ(bin.calls(), Calls(2, "[which][spd-say]"));
  }
}

TEST(TtsSpeak, FailedCancelIsIgnoredFailedStartIsReported) {
  FakeBin bin;
  bin.add("which", "exit 0");
  bin.add("spd-say", "[ \"$1\" = -C ] && exit 3\nexit 0");
  ASSERT_TRUE(tts_speak("hello", std::nullopt));
  EXPECT_EQ(bin.wait_for_calls(3).size(), 3u);

  // The probe succeeds but the program cannot be started.
  std::filesystem::remove(bin.dir() / "spd-say");
  auto r = tts_speak("hello", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file"), std::string::npos) << r.error();
}

TEST(TtsStop, CancelsOnlyWithABackend) {
  FakeBin bin;
  tts_stop();  // nothing on PATH: nothing to run, no failure
  add_backend(bin);
  tts_stop();
  EXPECT_EQ(bin.calls(), (Calls{"[which][spd-say]", "[spd-say][-C]"}));
}

TEST(TtsAvailable, ProbesOnceForTheProcess) {
  FakeBin bin;
  bin.add("which", "exit 0");
  // The answer is kept for the whole process, so this test depends on the fake being in place
  // before the first call to tts_available() in the run.
  EXPECT_TRUE(tts_available());
  bin.add("which", "exit 1");
  EXPECT_TRUE(tts_available());
  EXPECT_EQ(bin.calls(), Calls{"[which][spd-say]"});
}

TEST(TtsAvailability, NoBackendIsCachedToo) {
  FakeBin bin;
  // A separate cache object starts without an answer, so the test does not depend on the
  // process-wide one. The empty log at the end shows that the second get() did not probe again,
  // although the backend was there by then.
  TtsAvailability cache;
  EXPECT_FALSE(cache.get());
  add_backend(bin);
  EXPECT_FALSE(cache.get());
  EXPECT_TRUE(bin.calls().empty());
}

}  // namespace
