// Shared by the Windows sign-in tests.
#pragma once
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/path.h"
#include "platform/system.h"

namespace signin_test {

using platform::path_utf8;
using platform::utf8_path;

inline std::string pid_text() { return std::to_string(GetCurrentProcessId()); }

// A fresh, empty folder of this process under the temporary directory.
inline std::filesystem::path scratch_dir(const std::string& name) {
  auto dir = utf8_path(platform::temp_directory()) / ("tolve-signin-test-" + name + "-" + pid_text());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The second-process helper beside the test program.
inline std::string child_program() {
  auto self = platform::current_executable_path();
  return path_utf8(utf8_path(self ? *self : std::string()).parent_path() / "signin_windows_child.exe");
}

}  // namespace signin_test
