// Installs the offline page on a web view of the framework (target tolve_page_framework).
#pragma once
#include <string>

#include "framework/handles.h"

namespace tolve::page {

// From now on, whenever a main-frame navigation of `webview` fails for any reason but
// cancellation, the web view shows the offline page (heading `heading`, retrying
// `retry_address` every 10 s) in place of the engine's error page, which is switched off.
// The handler owns the two texts for the life of the web view. Failures of the framework's
// calls are dropped: at worst the engine's own error page stays in force.
void install_offline_page(const tolve::framework::WebViewHandle& webview, std::string heading,
                          std::string retry_address);

}  // namespace tolve::page
