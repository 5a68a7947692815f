// What the program entry settles before the first window exists: the panel address, the start
// address taken from the command line, the window title and the web engine's environment.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolve::shell_core {

// The path and query of the product's panel on the platform's web origin.
inline constexpr std::string_view kPanelPathAndQuery = "/app/pellory?standalone=1&sv=1.0.0.13";

// The built-in panel address: the platform origin of this build followed by
// kPanelPathAndQuery.
std::string panel_address();

// The start address for the whole run. `args` is the full command line, program path first
// (UTF-8). The first argument after the program path is taken, exactly as typed, when it parses
// as an absolute URL with the scheme "https" and a host equal to the parsed host of
// `panel_address`; port, credentials, path, query and fragment are not compared. In every other
// case (no argument, not a URL, invalid UTF-8, http, another host, the panel address itself not
// parsing) the result is a copy of `panel_address`. Later arguments are ignored.
std::string choose_start_address(const std::vector<std::string>& args,
                                 std::string_view panel_address);

// The product title for a Windows language identifier: "پلوری" when the primary language
// (the low 10 bits) is Persian (0x29), else "Pellory".
std::string window_title_for(std::uint16_t language_id);

// The product title for the user's interface language (tolve::platform::user_default_ui_language).
std::string window_title();

// Sets WEBKIT_DISABLE_DMABUF_RENDERER, then WEBKIT_DISABLE_COMPOSITING_MODE, to "1" when it is
// absent from the environment; a variable that is present, even empty, is left as it is.
// Child processes started later inherit the values. Call it on the entry thread before any
// other thread exists (it changes the process environment).
void set_web_engine_defaults();

}  // namespace tolve::shell_core
