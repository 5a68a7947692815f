/*
 * Answers questions about the running process from its environment and /proc, afresh on each call.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system.h"

namespace tolve::platform {

std::uint16_t user_default_ui_language() {
  // An empty variable counts as unset, so an empty LC_ALL still lets LANG decide.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return language_id_for_locale(value);
  }
  return language_id_for_locale("C");
}

tolve::Result<std::string> current_executable_path() {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return tolve::error(std::strerror(errno));
    // readlink does not report truncation, so a full buffer (256 of 256) is retried at 512.
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);  // the link may have been cut short
  }
}

std::string temp_directory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Here "/tmp//" has become "/tmp", while a lone "/" stays.
  return dir;
}

}  // namespace tolve::platform
