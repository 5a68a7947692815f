// Time marks of the start-up, for the start-up benchmark: in a test build started with
// TOLVE_STARTUP_TRACE=FILE, each mark appends "NAME WALL_CLOCK_MS" (milliseconds since the
// epoch, with a fraction) as one line to FILE. Release builds have no such path.
#pragma once

namespace tolve::shell_core {

void startup_mark(const char* name);

}  // namespace tolve::shell_core
