// Shared by the Windows sign-in tests.
#pragma once
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Sets or clears environment variables for one test and puts the old values back.
class Env {
 public:
  void set(const wchar_t* name, std::optional<std::wstring> value) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    saved_.push_back({name, n > 0 ? std::optional<std::wstring>(std::wstring(buf, n)) : std::nullopt});
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

// A program of this build, given by its path relative to the test program's folder.
inline std::string program_beside(const std::string& relative) {
  auto self = platform::current_executable_path();
  return path_utf8(utf8_path(self ? *self : std::string()).parent_path() / utf8_path(relative));
}

}  // namespace signin_test
