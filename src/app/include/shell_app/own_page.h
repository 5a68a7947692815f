// Whether a call comes from the application's own page: the calling document itself is an
// https page on the panel address's host, and the main window's web view shows that host.
#pragma once
#include <string>
#include <string_view>

#include "framework/acl.h"
#include "framework/invoke.h"
#include "tolve/result.h"

namespace tolve::shell_app {

// The rule over the facts of one call. True when `panel_address` parses and
//   - `caller` (the calling frame's origin as the engine reported it for the call) is a
//     remote https origin whose host equals the panel address's host, and
//   - `current_address` (what the calling web view shows now) is an https address on that
//     same host, and
//   - `label` (the calling web view's) is `main`.
// Hosts compare as the URL parser writes them (lower case, ASCII form); ports, paths and
// the rest are not compared. Any failure gives false.
bool own_page_rule(std::string_view panel_address, const tolve::framework::CallerOrigin& caller,
                   const tolve::Result<std::string>& current_address, std::string_view label);

// own_page_rule for `call` with the built-in panel address. The caller's origin is the one
// the call arrived with, so a task that runs later still judges the document that called,
// whatever the web view shows by then. Safe on any thread.
bool is_own_page(const tolve::framework::Invoke& call);

}  // namespace tolve::shell_app
