// tolve_e2e_lock_holder DIR SECONDS: takes the device lock of the sign-in directory DIR as
// another application would, prints "held", and keeps it until SECONDS have passed or it is
// told to end (SIGTERM, SIGINT); then it removes the lock file.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shared_signin/directory.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR SECONDS\n", argv[0]);
    return 64;
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  auto lock = tolve::shared_signin::acquire_device_lock(argv[1], std::chrono::seconds(5));
  if (!lock.ok()) {
    std::printf("failed: %s\n", lock.failure().text.c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  while (!g_stop && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  lock.value().release();
  return 0;
}
