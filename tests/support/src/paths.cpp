/*
 * Gives paths below the source folder fixed at build time, and recognises the test network by
 * whether a probe name resolves to the loopback address.
 */
#include "test_support/paths.h"

#include <arpa/inet.h>
#include <netdb.h>

namespace tolve::test {

std::string source_dir() { return TOLVE_SOURCE_DIR; }
std::string harness_dir() { return source_dir() + "/tests/harness"; }

bool in_test_namespace() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  // A failed lookup counts as being outside.
  if (getaddrinfo("app.tolve.test.evil.test", nullptr, &hints, &res) != 0) return false;
  bool loopback = false;
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    if (ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK) loopback = true;
  }
  freeaddrinfo(res);
  return loopback;
}

}  // namespace tolve::test
