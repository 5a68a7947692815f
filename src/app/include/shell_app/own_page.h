// Whether a call comes from the application's own page: the main window showing an https
// address on the panel address's host.
#pragma once
#include "framework/handles.h"

namespace shell_app {

// True when `webview` now shows an https address whose host equals the panel address's host
// (as the URL parser writes hosts) and its label is `main`. Any failure gives false. Safe on
// any thread.
bool is_own_page(const fw::WebViewHandle& webview);

}  // namespace shell_app
