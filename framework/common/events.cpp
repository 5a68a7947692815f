/*
 * Checks event names against a fixed set of ASCII characters and a length of 1 to 256 bytes, and
 * words the error for a name that fails.
 */
#include "framework/events.h"

namespace tolve::framework {

bool is_valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string invalid_event_name_text(std::string_view name) {
  return "invalid event name `" + std::string(name) +
         "`: use ASCII letters, digits, '-', '/', ':' and '_' (1 to 256 bytes)";
}

}  // namespace tolve::framework
