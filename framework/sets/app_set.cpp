// The "app" command set: what the application says about itself.
#include <unistd.h>

#include <array>
#include <climits>

#include "app_core.h"
#include "framework/sets.h"
#include "set_util.h"

namespace tolve::framework {

namespace {

// "deb" for a program file installed under /usr/ (the Linux package), else null.
Json bundle_type() {
  std::array<char, PATH_MAX> buf{};
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // A failed or empty read gives JSON null, the same answer as for a program outside /usr/.
  if (n <= 0) return nullptr;
  // readlink writes no terminating NUL, so the length has to come from n. /usr/bin/demo gives
  // "deb", /home/u/demo gives null.
  std::string_view exe(buf.data(), std::size_t(n));
  if (exe.substr(0, 5) == "/usr/") return "deb";
  return nullptr;
}

}  // namespace

// The returned handler gives false, leaving the call unanswered, when the command is not one of
// this set's names.
CommandSet app_command_set() {
  return [](Invoke call) -> bool {
    auto cmd = sets::command_of(call, "app");
    if (!cmd) return false;
    const Context& ctx = call.app().context();
    if (*cmd == "version") return call.resolve(ctx.version()), true;
    if (*cmd == "name") return call.resolve(ctx.product_name()), true;
    if (*cmd == "identifier") return call.resolve(ctx.identifier()), true;
    if (*cmd == "toolkit_version") return call.resolve(std::string(kFrameworkVersion)), true;
    if (*cmd == "bundle_type") return call.resolve(bundle_type()), true;
    if (*cmd == "supports_multiple_windows") return call.resolve(true), true;
    if (*cmd == "register_listener" || *cmd == "remove_listener") {
      auto event = call.arg<std::string>("event");
      if (!event.ok()) return sets::fail(call, event);
      auto handler = call.arg<std::uint64_t>("handler");
      if (!handler.ok()) return sets::fail(call, handler);
      // The calling document's token, which the bridge adds.
      auto document = call.opt<std::string>("document");
      if (!document.ok()) return sets::fail(call, document);
      // A missing token becomes the empty string for both registering and removing, so a listener
      // added without one is removed under the same key.
      const std::string token = document.value().value_or(std::string());
      auto core = detail::core_of(call.app());
      // Both branches must build the same prefixed name: "ready" is registered and removed as
      // "app:ready".
      std::string name = "app:" + event.value();
      if (*cmd == "remove_listener") {
        core->unlisten_page(call.webview().id(), name, token, handler.value());
        call.resolve(nullptr);
        return true;
      }
      // The check looks at the bare event name, before the prefix, and applies to registration; a
      // removal has already been answered with null above.
      if (!is_valid_event_name(event.value())) return call.reject(invalid_event_name_text(event.value())), true;
      call.respond(core->listen_page(call.webview().id(), name, token, handler.value()));
      return true;
    }
    return false;
  };
}

}  // namespace tolve::framework
