// A second process for the device-lock tests.
//   lock_holder hold DIR HOLD_MS TIMEOUT_MS   take the lock, say "held WAITED_MS AT", keep it, say
//                                             "releasing AT" and release it (AT: the monotonic
//                                             clock in ms, the same for every process)
//   lock_holder count DIR FILE ROUNDS         ROUNDS times: under the lock, add 1 to FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "shared_signin/directory.h"

using tolve::shared_signin::acquire_device_lock;
using tolve::shared_signin::LockFailure;

namespace {
long long monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  std::string mode = argv[1];
  std::filesystem::path dir = argv[2];
  if (mode == "hold") {
    auto started = std::chrono::steady_clock::now();
    auto lock = acquire_device_lock(dir, std::chrono::milliseconds(std::stol(argv[4])));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started).count();
    if (!lock) {
      std::printf("%s %lld\n", lock.failure().kind == LockFailure::Kind::timeout ? "timeout" : "io",
                  static_cast<long long>(waited));
      return 1;
    }
    std::printf("held %lld %lld\n", static_cast<long long>(waited), monotonic_ms());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argv[3])));
    std::printf("releasing %lld\n", monotonic_ms());
    std::fflush(stdout);
    lock->release();
    std::printf("released\n");
    return 0;
  }
  if (mode == "count") {
    std::filesystem::path file = argv[3];
    int rounds = std::stoi(argv[4]);
    for (int i = 0; i < rounds; ++i) {
      auto lock = acquire_device_lock(dir, std::chrono::seconds(10));
      if (!lock) return 2;
      long n = 0;
      std::ifstream(file) >> n;
      // Widen the window in which a second holder would interleave.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::ofstream(file, std::ios::trunc) << n + 1;
      lock->release();
      // Give the others a chance between rounds.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  return 64;
}
