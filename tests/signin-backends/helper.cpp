// The second process of the shared sign-in back-end tests:
//   hold-lock DIR MS      takes the device lock of DIR, holds it MS milliseconds, releases it
//   read-secret SERVICE   writes the secret of the entry (SERVICE, "shared"), or "(none)"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/path.h"
#include "shared_signin/directory.h"
#include "shared_signin/store.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc == 4 && std::string(argv[1]) == "hold-lock") {
    auto lock = tolve::shared_signin::acquire_device_lock(tolve::platform::utf8_path(argv[2]), std::chrono::seconds(10));
    if (!lock) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "read-secret") {
    auto secret = tolve::shared_signin::platform_credential_store()->read({argv[2], "shared"});
    if (!secret) return 3;
    std::string text = secret->value_or("(none)");
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  return 64;
}
