#include "shell_core/speech.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "platform/process.h"
#include "tolve/text.h"

namespace tolve::shell_core {
namespace {

constexpr const char* kBackend = "spd-say";

// The probe and the cancel are waited for on the event loop's thread, where every window waits
// with them: a child that has not ended by then (a speech service that hangs) is ended, and
// counts as a probe or cancel that failed.
constexpr std::chrono::milliseconds kWaitLimit{2000};

// Runs `spd-say -C` and waits for it; cancels whatever is being spoken.
void cancel_speech(const std::string& backend) {
  tolve::platform::ProcessSpec spec;
  spec.program = backend;
  spec.args = {"-C"};
  (void)tolve::platform::run(spec, kWaitLimit);
}

bool only_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!utf8::is_white_space(utf8::next(text, pos))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> probe_tts_backend() {
  tolve::platform::ProcessSpec spec;
  spec.program = "which";
  spec.args = {kBackend};
  spec.out = tolve::platform::Stdio::Null;
  spec.err = tolve::platform::Stdio::Null;
  auto finished = tolve::platform::run(spec, kWaitLimit);
  if (finished && finished->exit_code == 0) return std::string(kBackend);
  return std::nullopt;
}

bool TtsAvailability::get() {
  std::call_once(probed_, [this] { available_ = probe_tts_backend().has_value(); });
  return available_;
}

bool tts_available() {
  static TtsAvailability cache;
  return cache.get();
}

std::string_view cut_to_scalars(std::string_view text, std::size_t max_scalars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_scalars && pos < text.size(); ++n) utf8::next(text, pos);
  return text.substr(0, pos);
}

std::string tts_rate_argument(double rate) {
  if (std::isnan(rate)) return "0";
  // Saturate first: a double beyond the float range has no float value to convert to.
  float value = static_cast<float>(std::fmax(-FLT_MAX, std::fmin(rate, FLT_MAX)));
  if (value < 0.1f) value = 0.1f;
  if (value > 2.0f) value = 2.0f;
  const float scaled = std::round((value - 1.0f) * 100.0f);
  auto r = static_cast<std::int32_t>(scaled);
  if (r < -100) r = -100;
  if (r > 100) r = 100;
  return std::to_string(r);
}

std::string tts_language_argument(std::string_view lang) {
  return std::string(lang.substr(0, lang.find_first_of("-_")));
}

tolve::Result<nlohmann::json> tts_speak(std::string_view text,
                                        const std::optional<std::string>& lang, double rate) {
  const auto backend = probe_tts_backend();
  if (!backend) return tolve::error("no tts backend");
  const std::string_view spoken = cut_to_scalars(text, kMaxSpokenScalars);
  if (only_white_space(spoken)) return nlohmann::json(nullptr);

  cancel_speech(*backend);

  tolve::platform::ProcessSpec spec;
  spec.program = *backend;
  spec.args = {"-r", tts_rate_argument(rate)};
  if (lang) {
    spec.args.push_back("-l");
    spec.args.push_back(tts_language_argument(*lang));
  }
  // The speech program reads its options with getopt: a text such as "-5 degrees" would be
  // taken for options unless they are ended first.
  if (spoken.front() == '-') spec.args.push_back("--");
  spec.args.emplace_back(spoken);
  spec.out = tolve::platform::Stdio::Null;
  spec.err = tolve::platform::Stdio::Null;
  if (auto started = tolve::platform::start_detached(spec); !started) return tolve::error(started.error());
  return nlohmann::json(nullptr);
}

void tts_stop() {
  if (const auto backend = probe_tts_backend()) cancel_speech(*backend);
}

}  // namespace tolve::shell_core
