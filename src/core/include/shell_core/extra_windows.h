// The pure rules of the window commands: which addresses an extra window or a second copy of
// the shell may open, labels, titles and sizes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tolve/result.h"

namespace tolve::shell_core {

// tolve_open_app_window: the one argument for a new copy of the shell. `url` must parse as an
// absolute URL with the scheme "https" and a host equal to the parsed host of `panel_address`
// (port, path, query and fragment are not compared). Gives `url` as the parser serializes it
// (lower-case scheme and host, no default port). Errors:
// "tolve_open_app_window: no panel address", "bad address", "foreign host refused".
tolve::Result<std::string> app_window_argument(std::string_view url, std::string_view panel_address);

// Body of `tolve_open_app_window`: app_window_argument, then starts `executable` (default: the
// running executable's path; its lookup error is the answer) with that one argument, not
// waited for, inheriting the standard streams. Answers null, or the operating system's words.
// Runs at once on the calling thread; blocks only for the start.
tolve::Result<nlohmann::json> open_app_window(std::string_view url, std::string_view panel_address,
                                              const std::optional<std::string>& executable = std::nullopt);

// tolve_open_window: what an extra window opens and what its script names.
struct OpenWindowTarget {
  std::string url_href;    // the parsed `url`, serialized: the new window's external address
  std::string panel_href;  // the parsed panel address, serialized: for extra_window_script
};

// The host rule of tolve_open_window, like app_window_argument but with the errors
// "tolve_open_window: no panel address", "tolve_open_window: bad address",
// "tolve_open_window: foreign host refused". Nothing may be changed before it has passed.
tolve::Result<OpenWindowTarget> open_window_target(std::string_view url, std::string_view panel_address);

inline constexpr std::string_view kDefaultExtraWindowLabel = "tolve-game";
inline constexpr std::size_t kMaxWindowLabel = 48;
inline constexpr std::string_view kDefaultExtraWindowTitle = "تولوه";

// The label of an extra window: the ASCII letters, digits, "_" and "-" of `label`, in order,
// at most 48 of them; kDefaultExtraWindowLabel when `label` is absent or keeps none.
std::string clean_window_label(const std::optional<std::string_view>& label);

// The title of a new extra window: `title` when given (an empty one included), else
// kDefaultExtraWindowTitle.
std::string extra_window_title(const std::optional<std::string_view>& title);

// A size in logical (scale-independent) pixels.
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A new extra window's inner size: width (default 1280) kept within 480 ... 7680, height
// (default 800) within 360 ... 4320.
LogicalSize extra_window_size(std::optional<double> width, std::optional<double> height);

// The size that tolve_window_ctl "size" gives the calling window: width (default 1280) within
// 320 ... 7680, height (default 800) within 240 ... 4320. First raised to the lower bound, then
// lowered to the upper one; a value that is not a number becomes the lower bound.
LogicalSize window_ctl_size(std::optional<double> width, std::optional<double> height);

}  // namespace tolve::shell_core
