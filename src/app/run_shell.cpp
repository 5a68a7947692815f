#include "shell_app/run_shell.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app.h"
#include "shell_app/context.h"
#include "shell_app/dispatch.h"
#include "shell_app/setup.h"
#include "shell_app/signin_glue.h"
#include "shell_core/start.h"
#include "shell_core/startup_trace.h"

namespace tolve::shell_app {

void run_shell(int argc, char** argv) {
  tolve::shell_core::startup_mark("main");
  std::vector<std::string> args(argv, argv + argc);

  // A command-line sign-in mode prints its line and ends the process here.
  run_signin_mode_if_asked(args);

  // Web-engine variables, the start address, the title.
  tolve::shell_core::set_web_engine_defaults();
  std::string start_address =
      tolve::shell_core::choose_start_address(args, tolve::shell_core::panel_address());
  std::string title = tolve::shell_core::window_title();

  // The builder with the framework's own command sets, the shell's handler and hook.
  tolve::framework::AppBuilder builder = tolve::framework::AppBuilder::with_defaults();
  builder.invoke_handler(invoke_handler);
  builder.setup([title = std::move(title), start_address](tolve::framework::AppHandle& app) mutable {
    return setup_app(app, std::move(title), start_address);
  });

  // The application context, built on its own thread with a large stack.
  tolve::framework::Context context = application_context_or_exit();
  tolve::shell_core::startup_mark("context");

  // Run; this returns only when the application cannot be built.
  tolve::Error failure = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "error while running tolve desktop shell: %s\n", failure.message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace tolve::shell_app
