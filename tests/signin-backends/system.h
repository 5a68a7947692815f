// The few things the shared sign-in back-end tests do differently per system: the process id,
// environment variables, and where the programs of this build are.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/path.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <unistd.h>

#include <cstdlib>
#endif

namespace backend_test {

using platform::path_utf8;
using platform::utf8_path;

inline std::string pid_text() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId());
#else
  return std::to_string(::getpid());
#endif
}

// A fresh, empty folder of this process under the temporary directory.
inline std::filesystem::path scratch_dir(const std::string& name) {
  auto dir = utf8_path(platform::temp_directory()) / ("tolve-backend-test-" + name + "-" + pid_text());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Sets or clears environment variables (UTF-8) for one test and puts the old values back.
class Env {
 public:
  void set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, get(name));
    put(name, value);
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
  }

 private:
  static std::optional<std::string> get(const std::string& name) {
#ifdef _WIN32
    std::wstring wide = platform::win32::to_utf16(name);
    DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), n));
    return platform::win32::to_utf8(value);
#else
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
#endif
  }
  static void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    SetEnvironmentVariableW(platform::win32::to_utf16(name).c_str(),
                            value ? platform::win32::to_utf16(*value).c_str() : nullptr);
#else
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
#endif
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A program of this build: on Windows given relative to the test program's folder (the build
// tree is seen through a drive of wine's), elsewhere as an absolute path.
inline std::string build_program(const std::string& path) {
#ifdef _WIN32
  auto self = platform::current_executable_path();
  return path_utf8(utf8_path(self ? *self : std::string()).parent_path() / utf8_path(path));
#else
  return path;
#endif
}

// Sets the file's last write `age` before now (negative: in the future).
inline void age_file(const std::filesystem::path& file, std::chrono::milliseconds age) {
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

}  // namespace backend_test
