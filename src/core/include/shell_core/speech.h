// Text-to-speech through the speech client program `spd-say`. Every request cancels what is
// being spoken and starts the new text; the shell keeps no queue of its own.
//
// All of these block the calling thread while `which`, or `spd-say -C`, runs, for at most 2 s
// each: a child still running then is ended and counts as failed (the speaking process itself
// is not waited for). In the shell they run at once on the event-loop thread.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tolve/result.h"

namespace tolve::shell_core {

// The longest text that is spoken, in Unicode scalar values; longer texts are cut.
inline constexpr std::size_t kMaxSpokenScalars = 400;

// "spd-say" when `which spd-say` (found on PATH, output to the null device) can be started and
// ends with exit code 0; nothing otherwise.
std::optional<std::string> probe_tts_backend();

// Whether native speech exists. The first call runs the probe; its answer is kept for the life
// of the process (thread-safe). The answer of the `tts_available` command.
bool tts_available();

// The same cache as an object, for callers that need their own.
class TtsAvailability {
 public:
  bool get();

 private:
  std::once_flag probed_;
  bool available_ = false;
};

// The body of `tts_speak`. Probes anew (not the cache): without a back-end, "no tts backend".
// The text is cut to its first kMaxSpokenScalars scalar values; when the cut text is empty or
// white space only, nothing is started and the answer is null. Otherwise runs `spd-say -C`
// (waited for, its outcome ignored), then starts, without waiting, `spd-say -r R [-l L] TEXT`
// with R = tts_rate_argument(rate), L = tts_language_argument(*lang) when `lang` is given, and
// the cut (untrimmed) text last; a text that begins with "-" is preceded by "--" so that the
// speech program reads it as text, not as options. Answers null, or the operating system's
// words when the speaking process cannot be started.
// `rate` is the page's "rate" as a JSON number (1.0 when not given).
tolve::Result<nlohmann::json> tts_speak(std::string_view text,
                                        const std::optional<std::string>& lang,
                                        double rate = 1.0);

// The body of `tts_stop`: probes anew and, with a back-end, runs `spd-say -C` and waits for it,
// ignoring its outcome. The command always answers null.
void tts_stop();

// The speech rate argument: rate (as a 32-bit float) clamped to 0.1 ... 2.0, then
// (rate - 1) * 100 rounded half away from zero, limited to -100 ... 100, in decimal.
// 0.5 -> "-50", 1.0 -> "0", 1.5 -> "50", 7 -> "100", 0 -> "-90"; NaN -> "0".
std::string tts_rate_argument(double rate);

// The language argument: `lang` up to its first "-" or "_" ("fa-IR" -> "fa", "en_US" -> "en").
std::string tts_language_argument(std::string_view lang);

// The first `max_scalars` Unicode scalar values of UTF-8 `text`.
std::string_view cut_to_scalars(std::string_view text, std::size_t max_scalars);

}  // namespace tolve::shell_core
