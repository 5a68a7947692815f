// The Windows program: the command-line sign-in modes. The web-view part of the Windows shell
// is not built (see CMakeLists.txt), so when no mode applies the program says so in one line on
// its standard error stream and ends with exit code 1.
//
// The program is built for the graphical subsystem and opens no console of its own; its lines
// go to the standard handles that its caller gave it (a pipe, a file), if any.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32_text.h"
#include "shell_signin/signin.h"

int wmain(int argc, wchar_t** argv) {
  // Lines end in a single line feed: no carriage return is added on the way out.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  // Arguments as UTF-8; a lone surrogate becomes U+FFFD, so such an argument never equals a
  // switch.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(tolve::platform::win32::to_utf8(argv[i]));

  if (std::optional<int> code = tolve::shell_signin::run_signin_mode(args)) return *code;

  static const char kNotBuilt[] =
      "tolve_pellory: the window of the Windows shell is not part of this build; only "
      "--tolve-signin-state and --tolve-signout work here\n";
  fwrite(kNotBuilt, 1, sizeof kNotBuilt - 1, stderr);
  fflush(stderr);
  return 1;
}
