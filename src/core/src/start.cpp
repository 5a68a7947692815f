#include "shell_core/start.h"

#include <cstdlib>

#include "platform/system.h"
#include "tolve/build_config.h"
#include "url/url.h"

namespace tolve::shell_core {

std::string panel_address() {
  std::string out(tolve::build::kPlatformOrigin);
  out += kPanelPathAndQuery;
  return out;
}

std::string choose_start_address(const std::vector<std::string>& args,
                                 std::string_view panel_address) {
  if (args.size() < 2) return std::string(panel_address);
  const std::string& candidate = args[1];
  auto parsed = tolve::url::parse(candidate);
  auto panel = tolve::url::parse(panel_address);
  if (!parsed || !panel) return std::string(panel_address);
  // Hosts are compared in their parsed form, so "HTTPS://APP.TOLVE.IR/" is accepted and kept
  // as typed.
  if (parsed->scheme() == "https" && parsed->has_host() && panel->has_host() &&
      parsed->hostname() == panel->hostname()) {
    return candidate;
  }
  return std::string(panel_address);
}

std::string window_title_for(std::uint16_t language_id) {
  return (language_id & 0x3FF) == 0x29 ? "پلوری" : "Pellory";
}

std::string window_title() { return window_title_for(tolve::platform::user_default_ui_language()); }

void set_web_engine_defaults() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
#ifdef _WIN32
    if (std::getenv(name) == nullptr) _putenv_s(name, "1");
#else
    setenv(name, "1", /*overwrite=*/0);
#endif
  }
}

}  // namespace tolve::shell_core
