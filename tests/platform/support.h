// Shared by the platform tests: where the child program is, and the texts it writes.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/path.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform_test {

using tolve::platform::path_utf8;
using tolve::platform::utf8_path;

// The child program lives beside the test program.
inline std::string child_program() {
  auto self = tolve::platform::current_executable_path();
  if (!self) return "platform_test_child-missing";
#ifdef _WIN32
  const char* name = "platform_test_child.exe";
#else
  const char* name = "platform_test_child";
#endif
  return path_utf8(utf8_path(*self).parent_path() / name);
}

inline tolve::platform::ProcessSpec child(std::vector<std::string> args) {
  tolve::platform::ProcessSpec spec;
  spec.program = child_program();
  spec.args = std::move(args);
  spec.out = tolve::platform::Stdio::Pipe;
  spec.err = tolve::platform::Stdio::Pipe;
  return spec;
}

// Reverses the child's "args" output: one argument a line, as hex.
inline std::vector<std::string> from_hex_lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.push_back(cur);
      cur.clear();
    } else if (i + 1 < text.size()) {
      cur += static_cast<char>(nibble(text[i]) * 16 + nibble(text[i + 1]));
      ++i;
    }
  }
  return out;
}

// A fresh, empty directory under the system's temporary directory, of this process alone
// (other builds may run the same tests at the same time).
inline std::filesystem::path scratch_dir(const std::string& name) {
#ifdef _WIN32
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
  auto dir = utf8_path(tolve::platform::temp_directory()) /
             utf8_path("tolve-platform-test-" + name + "-" + std::to_string(pid));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace platform_test
