// Parses every line of a file many times and prints the rate: "<urls per second> <checksum>".
// Usage: url_bench FILE [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "url/url.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: url_bench FILE [SECONDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "url_bench: cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> inputs;
  for (std::string line; std::getline(in, line);) inputs.push_back(line);
  if (inputs.empty()) {
    std::fprintf(stderr, "url_bench: no inputs\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;

  using clock = std::chrono::steady_clock;
  std::size_t parsed = 0, checksum = 0;
  // Warm-up pass, then whole passes until the time is up.
  for (const auto& s : inputs) {
    auto r = tolve::url::parse(s);
    if (r.ok()) checksum += r->href().size();
  }
  const auto start = clock::now();
  double elapsed = 0;
  do {
    for (const auto& s : inputs) {
      auto r = tolve::url::parse(s);
      if (r.ok()) checksum += r->href().size();
    }
    parsed += inputs.size();
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < seconds);
  std::printf("%.0f %zu\n", static_cast<double>(parsed) / elapsed, checksum);
  return 0;
}
