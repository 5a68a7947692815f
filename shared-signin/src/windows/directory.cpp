// The sign-in directory's file services, clock and environment on Windows: CREATE_NEW for the
// lock file, last-write times, GetCurrentProcessId, GetSystemTimePreciseAsFileTime. The folder
// lies in this user's own temporary directory (or where the user pointed it) and is named by
// its path.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "../folder.h"
#include "platform/win32_text.h"
#include "shared_signin/directory.h"

namespace tolve::shared_signin {
namespace fs = std::filesystem;
namespace win32 = tolve::platform::win32;

namespace {

// 1970-01-01 in FILETIME units (100 ns since 1601-01-01).
constexpr std::int64_t kUnixEpoch100ns = 116'444'736'000'000'000LL;

std::int64_t to_int(FILETIME t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

std::int64_t system_time_100ns() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return to_int(now);
}

// An environment variable as UTF-16; nothing when unset.
std::optional<std::wstring> env(const char* name) {
  std::wstring wide(name, name + std::strlen(name));
  DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(n);
  return value;
}

// Whether the UTF-16 text has no unpaired surrogate.
bool is_valid_utf16(std::wstring_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<char16_t>(s[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == s.size()) return false;
      auto next = static_cast<char16_t>(s[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string path_text(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

std::string os_text(const std::string& what, DWORD code) { return what + ": " + win32::error_text(code); }

}  // namespace

namespace detail {

Result<std::shared_ptr<const SigninFolder>> SigninFolder::make(const fs::path& dir) {
  // Missing parents are made one by one so that a failure names the folder.
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (!partial.has_relative_path()) continue;  // "C:" and "C:\" exist already
    if (!CreateDirectoryW(partial.c_str(), nullptr)) {
      DWORD code = GetLastError();
      // A folder that is there may also answer "access denied" (no right to create in its parent).
      DWORD attributes = GetFileAttributesW(partial.c_str());
      bool is_dir = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
      if (!is_dir) return error(os_text("cannot create " + path_text(partial), code));
    }
  }
  return open(dir);
}

Result<std::shared_ptr<const SigninFolder>> SigninFolder::open(const fs::path& dir) {
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return error(os_text("cannot use " + path_text(dir), GetLastError()));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return error(path_text(dir) + " is not a directory");
  return std::shared_ptr<const SigninFolder>(new SigninFolder(dir));
}

SigninFolder::~SigninFolder() = default;

SigninFolder::CreateResult SigninFolder::create_new(const char* name, std::string_view content) const {
  fs::path file = path_ / name;
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // A file that another process is deleting still exists until its last handle closes, and
    // refuses to be created with "access denied" meanwhile: it is there too.
    bool exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                  (code == ERROR_ACCESS_DENIED && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (exists) return {Created::exists, {}};
    return {Created::failed, os_text("cannot create " + path_text(file), code)};
  }
  DWORD written = 0;
  WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(handle);
  return {Created::yes, {}};
}

std::optional<std::chrono::nanoseconds> SigninFolder::age(const char* name) const {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW((path_ / name).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return std::chrono::nanoseconds((system_time_100ns() - to_int(data.ftLastWriteTime)) * 100);
}

bool SigninFolder::remove(const char* name) const { return DeleteFileW((path_ / name).c_str()) != FALSE; }

std::optional<std::string> SigninFolder::read(const char* name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

void SigninFolder::replace(const char* name, std::string_view content) const {
  HANDLE handle = CreateFileW((path_ / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  (void)WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(handle);
}

std::optional<fs::path> env_path(const char* name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

fs::path temp_dir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);  // GetTempPathW
  return ec ? fs::path(L"C:\\Windows\\Temp") : base;
}

std::optional<std::string> home_value() {
  auto home = env("HOME");
  // A value that is not valid Unicode is hashed as no bytes, as on every system.
  if (!home || !is_valid_utf16(*home)) return std::nullopt;
  return win32::to_utf8(*home);
}

std::string process_id() { return std::to_string(GetCurrentProcessId()); }

}  // namespace detail

std::int64_t now_ms() {
  std::int64_t now = system_time_100ns();
  if (now < kUnixEpoch100ns) return 0;
  return (now - kUnixEpoch100ns) / 10'000;
}

}  // namespace tolve::shared_signin
