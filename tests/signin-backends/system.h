// The few things the shared sign-in tests do differently per system: the process id,
// environment variables, and where the programs of this build are. Used by the Windows-only
// tests (tests/signin-windows) too.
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

using tolve::platform::path_utf8;
using tolve::platform::utf8_path;

inline std::string pid_text() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId());
#else
  return std::to_string(::getpid());
#endif
}

// A fresh, empty folder of this process under the temporary directory.
inline std::filesystem::path scratch_dir(const std::string& name) {
  auto dir = utf8_path(tolve::platform::temp_directory()) / ("tolve-backend-test-" + name + "-" + pid_text());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Sets or clears environment variables (UTF-8; on Windows also UTF-16, for values that are not
// valid Unicode) for one test and puts the old values back.
class Env {
 public:
#ifdef _WIN32
  void set(const std::string& name, const std::optional<std::string>& value) {
    set(tolve::platform::win32::to_utf16(name),
        value ? std::optional<std::wstring>(tolve::platform::win32::to_utf16(*value)) : std::nullopt);
  }
  void set(const std::wstring& name, std::optional<std::wstring> value) {
    std::wstring buf(32768, L'\0');
    DWORD n = GetEnvironmentVariableW(name.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    saved_.emplace_back(name, n > 0 ? std::optional<std::wstring>(buf.substr(0, n)) : std::nullopt);
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
#else
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    put(name, value);
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
  }

 private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
#endif
};

// A program of this build: on Windows given relative to the test program's folder (the build
// tree is seen through a drive of wine's), elsewhere as an absolute path.
inline std::string build_program(const std::string& path) {
#ifdef _WIN32
  auto self = tolve::platform::current_executable_path();
  return path_utf8(utf8_path(self ? *self : std::string()).parent_path() / utf8_path(path));
#else
  return path;
#endif
}

// Sets the file's last write `age` before now (negative: in the future), by the clock the lock
// reads.
inline void age_file(const std::filesystem::path& file, std::chrono::milliseconds age) {
#ifdef _WIN32
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= age.count() * 10'000;
  FILETIME then{t.LowPart, t.HighPart};
  HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    SetFileTime(h, nullptr, nullptr, &then);
    CloseHandle(h);
  }
#else
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
#endif
}

}  // namespace backend_test
