#include "shell_app/own_page.h"

#include "shell_core/start.h"
#include "url/url.h"

namespace tolve::shell_app {
namespace {

// An https address on the panel's host (both hosts as the URL parser writes them).
bool https_on_host(const tolve::url::Url& address, const tolve::url::Url& panel) {
  if (address.scheme() != "https") return false;
  if (address.has_host() != panel.has_host()) return false;
  return !address.has_host() || address.hostname() == panel.hostname();
}

}  // namespace

bool own_page_rule(std::string_view panel_address, const tolve::framework::CallerOrigin& caller,
                   const tolve::Result<std::string>& current_address, std::string_view label) {
  auto panel = tolve::url::parse(panel_address);
  if (!panel.ok() || caller.is_local() || !current_address.ok()) return false;
  if (!https_on_host(caller.remote_origin(), *panel)) return false;
  auto shown = tolve::url::parse(current_address.value());
  if (!shown.ok() || !https_on_host(*shown, *panel)) return false;
  return label == "main";
}

bool is_own_page(const tolve::framework::Invoke& call) {
  const tolve::framework::WebViewHandle& webview = call.webview();
  return own_page_rule(tolve::shell_core::panel_address(), call.origin(), webview.url(),
                       webview.label());
}

}  // namespace tolve::shell_app
