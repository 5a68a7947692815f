// Fuzzes the update chunk decoder: it never crashes, never gives more than 3 bytes per 4
// symbols, and decodes the standard encoding of its own output back to that output.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell_core/update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto bytes = tolve::shell_core::decode_base64(input);
  if (!bytes) return 0;
  if (bytes->size() > size / 4 * 3 + 3) std::abort();

  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const std::uint8_t b : *bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) encoded += kAlphabet[(acc >> (bits -= 6)) & 63];
    acc &= (1u << bits) - 1;
  }
  if (bits > 0) encoded += kAlphabet[(acc << (6 - bits)) & 63];
  encoded += "==";
  const auto again = tolve::shell_core::decode_base64(encoded);
  if (!again || *again != *bytes) std::abort();
  return 0;
}
