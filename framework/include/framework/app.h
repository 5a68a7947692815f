// The application builder and the run operation.
//
//   tolve::framework::AppBuilder builder = tolve::framework::AppBuilder::with_defaults();   // built-in command sets
//   builder.invoke_handler([](tolve::framework::Invoke call) -> bool {
//     if (call.command() != "greet") return false;      // "Command X not found"
//     auto name = call.arg<std::string>("name");
//     if (!name.ok()) { call.reject(name.error()); return true; }
//     call.resolve("hello " + name.value());
//     return true;
//   });
//   builder.setup([](tolve::framework::AppHandle& app) -> tolve::Result<void> {
//     app.manage(MyState{});
//     auto w = app.window_builder("main", tolve::framework::Address::local("index.html"))
//                  .title("Example").inner_size(1280, 800).build();
//     if (!w.ok()) return tolve::error(w.error());
//     return tolve::success();
//   });
//   tolve::Error e = std::move(builder).run(std::move(context));   // returns only on failure
//
// How a call travels: the page's `window.__SHELL__.core.invoke(cmd, args)` reaches the native
// side with the calling web view and the calling frame's origin; the access check against
// the context's capability table runs first ("Command X not allowed by ACL"); then keys
// "plugin:FAMILY|CMD" go to the built-in command set FAMILY and every other key to the invoke
// handler, on the event-loop thread. A handler answers through the call's responder, at once
// or later from any thread (move the Invoke into a runtime task).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/context.h"
#include "framework/handles.h"
#include "framework/invoke.h"
#include "tolve/result.h"

namespace tolve::framework {

// Takes a call; gives false when it does not know the command (and has not answered).
using InvokeHandler = std::function<bool(Invoke)>;
// A built-in command set: called with calls whose key is "plugin:FAMILY|CMD".
using CommandSet = std::function<bool(Invoke)>;
// Runs once on the event-loop thread before the loop handles any event; an error ends run().
using SetupHook = std::function<tolve::Result<void>(AppHandle&)>;

class AppBuilder {
 public:
  // A builder without any built-in command set.
  AppBuilder() = default;
  // A builder with the framework's built-in command sets: "event" (listen, unlisten, emit
  // and emit_to, which the page-side event functions use) and app, path, window, webview,
  // image and resources (framework/sets.h).
  static AppBuilder with_defaults();

  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);
  // Adds or replaces the built-in command set FAMILY.
  AppBuilder& command_set(std::string family, CommandSet set);

  // Builds the application from `context` and runs the event loop on this thread (which
  // becomes the event-loop thread). It returns only with an error: when the display cannot be
  // opened, the application cannot be built, or the start-up hook failed ("start-up hook
  // failed: TEXT"). When the loop ends through AppHandle::exit(code), or because the last
  // window was closed (code 0), the windows are destroyed, the standard streams flushed and
  // the process ends with that code.
  tolve::Error run(Context context) &&;

 private:
  InvokeHandler invoke_;
  SetupHook setup_;
  std::map<std::string, CommandSet, std::less<>> sets_;
};

// The built-in "event" command set.
CommandSet event_command_set();

}  // namespace tolve::framework
