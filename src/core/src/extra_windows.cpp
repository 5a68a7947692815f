/*
 * Checks the addresses that extra windows and second copies of the shell may open, and settles a
 * window's label, title and size. Both address functions parse the panel address, then the
 * requested one, and let on_panel_host compare them; what they return is the parser's
 * serialization, not the caller's text. open_app_window makes this check before it looks up or
 * starts a program.
 */
#include "shell_core/extra_windows.h"

#include "platform/process.h"
#include "platform/system.h"
#include "url/url.h"

namespace tolve::shell_core {
namespace {

// An https URL on the panel's host, hosts compared in their parsed (normalised) form.
bool on_panel_host(const tolve::url::Url& candidate, const tolve::url::Url& panel) {
  // Host names are compared only after both addresses are known to have a host.
  return candidate.scheme() == "https" && candidate.has_host() && panel.has_host() &&
         candidate.hostname() == panel.hostname();
}

// The lower test is negated because every comparison with NaN is false: `value < low` would let
// NaN through. With 480 and 7680, NaN and 100 give 480, and 9000 gives 7680.
double within(double value, double low, double high) {
  if (!(value >= low)) value = low;  // NaN too
  if (value > high) value = high;
  return value;
}

}  // namespace

tolve::Result<std::string> app_window_argument(std::string_view url_text,
                                               std::string_view panel_address) {
  // Parsed first, so an unusable panel address is the error reported even when the requested
  // address is bad too.
  auto panel = tolve::url::parse(panel_address);
  if (!panel) return tolve::error("tolve_open_app_window: no panel address");
  auto parsed = tolve::url::parse(url_text);
  if (!parsed) return tolve::error("bad address");
  if (!on_panel_host(*parsed, *panel)) return tolve::error("foreign host refused");
  return parsed->href();
}

tolve::Result<nlohmann::json> open_app_window(std::string_view url_text,
                                              std::string_view panel_address,
                                              const std::optional<std::string>& executable) {
  auto argument = app_window_argument(url_text, panel_address);
  if (!argument) return tolve::error(argument.error());
  std::string program;
  if (executable) {
    program = *executable;
  } else {
    auto self = tolve::platform::current_executable_path();
    if (!self) return tolve::error(self.error());
    program = std::move(*self);
  }
  tolve::platform::ProcessSpec spec;
  spec.program = std::move(program);
  // A new copy of the shell gets this as its first argument, the one choose_start_address reads.
  spec.args = {std::move(*argument)};
  if (auto started = tolve::platform::start_detached(spec); !started) {
    return tolve::error(started.error());
  }
  return nlohmann::json(nullptr);
}

tolve::Result<OpenWindowTarget> open_window_target(std::string_view url_text,
                                                   std::string_view panel_address) {
  auto panel = tolve::url::parse(panel_address);
  if (!panel) return tolve::error("tolve_open_window: no panel address");
  auto parsed = tolve::url::parse(url_text);
  if (!parsed) return tolve::error("tolve_open_window: bad address");
  if (!on_panel_host(*parsed, *panel)) return tolve::error("tolve_open_window: foreign host refused");
  return OpenWindowTarget{parsed->href(), panel->href()};
}

std::string clean_window_label(const std::optional<std::string_view>& label) {
  std::string out;
  if (label) {
    for (const char ch : *label) {
      // Counts only the characters kept, so dropped ones use up none of the limit: "my game!"
      // becomes "mygame".
      if (out.size() == kMaxWindowLabel) break;
      const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
      if (keep) out += ch;
    }
  }
  if (out.empty()) out = kDefaultExtraWindowLabel;
  return out;
}

std::string extra_window_title(const std::optional<std::string_view>& title) {
  return std::string(title ? *title : kDefaultExtraWindowTitle);
}

// A request for 100 by 5000 gives 480 by 4320.
LogicalSize extra_window_size(std::optional<double> width, std::optional<double> height) {
  return {within(width.value_or(1280), 480, 7680), within(height.value_or(800), 360, 4320)};
}

// The lower bounds are smaller than for a new window: 400 by 300 stays as it is here, while
// extra_window_size raises it to 480 by 360.
LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height) {
  return {within(width.value_or(1280), 320, 7680), within(height.value_or(800), 240, 4320)};
}

}  // namespace tolve::shell_core
