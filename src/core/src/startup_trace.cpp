#include "shell_core/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tolve/build_config.h"

namespace tolve::shell_core {

void startup_mark(const char* name) {
  if constexpr (build::kIsTestBuild) {
    static FILE* out = [] {
      const char* path = std::getenv("TOLVE_STARTUP_TRACE");
      return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
    }();
    if (out == nullptr) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double ms = std::chrono::duration<double, std::milli>(now).count();
    // One call per line: the stream's own lock keeps lines of two threads apart.
    std::fprintf(out, "%s %.3f\n", name, ms);
    std::fflush(out);
  } else {
    (void)name;
  }
}

}  // namespace tolve::shell_core
