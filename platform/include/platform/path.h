// File-system paths from and to the UTF-8 texts of our interfaces. Constructing a path from a
// plain std::string reads it in the system's narrow encoding, which on Windows is the ANSI code
// page, not UTF-8: a Persian user name in the temporary directory would be garbled. These read
// and write UTF-8 on every system.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tolve::platform {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_utf8(const std::filesystem::path& path) {
  std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace tolve::platform
