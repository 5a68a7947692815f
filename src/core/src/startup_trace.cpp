#include "shell_core/startup_trace.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "tolve/build_config.h"

namespace tolve::shell_core {

void startup_mark(const char* name) {
  if constexpr (build::kIsTestBuild) {
    static FILE* out = [] {
      const char* path = std::getenv("TOLVE_STARTUP_TRACE");
      return path != nullptr && *path != '\0' ? std::fopen(path, "ae") : nullptr;
    }();
    if (out == nullptr) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // One call per line: the stream's own lock keeps lines of two threads apart.
    std::fprintf(out, "%s %.3f\n", name,
                 static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6);
    std::fflush(out);
  } else {
    (void)name;
  }
}

}  // namespace tolve::shell_core
