// Writes what the shell's core takes from the running system, for tests that set the system up
// from outside (the locale of the process):
//   title    the window title (UTF-8)
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "shell_core/start.h"

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 2 && std::string(argv[1]) == "title") {
    std::string title = tolve::shell_core::window_title();
    std::fwrite(title.data(), 1, title.size(), stdout);
    return 0;
  }
  return 64;
}
