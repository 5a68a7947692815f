#include "shell_app/own_page.h"

#include "shell_core/start.h"
#include "url/url.h"

namespace shell_app {

bool is_own_page(const fw::WebViewHandle& webview) {
  auto panel = url::parse(tolve::shell_core::panel_address());
  auto current = webview.url();
  if (!current.ok() || !panel.ok()) return false;
  auto page = url::parse(current.value());
  if (!page.ok() || page->scheme() != "https") return false;
  if (page->has_host() != panel->has_host()) return false;
  if (page->has_host() && page->hostname() != panel->hostname()) return false;
  return webview.label() == "main";
}

}  // namespace shell_app
