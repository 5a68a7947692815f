// The sign-in directory, device lock, sign-out stamp and clock on Windows: the same files and
// rules as on POSIX systems, over the Windows file and time services (CREATE_NEW for the lock
// file, GetCurrentProcessId, GetSystemTimePreciseAsFileTime, last-write times).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "../private_dir.h"
#include "platform/win32_text.h"
#include "shared_signin/directory.h"
#include "shared_signin/text.h"

namespace tolve::signin {
namespace fs = std::filesystem;
namespace win32 = platform::win32;

namespace {

constexpr std::chrono::milliseconds kPollInterval{40};
// Holders never refresh the file, so any lock file older than this is taken for abandoned.
constexpr std::int64_t kAbandonedAfter100ns = 20LL * 10'000'000;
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

// An environment variable as UTF-8; nothing when unset.
std::optional<std::string> env(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return win32::to_utf8(value);
}

fs::path utf8_path(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string path_text(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

std::string os_text(const std::string& what, DWORD code) {
  return what + ": " + win32::error_text(code);
}

// Whether the lock file's last write lies strictly more than 20 s in the past (a time in the
// future never counts). False when its time cannot be read.
bool is_abandoned(const fs::path& lock) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(lock.c_str(), GetFileExInfoStandard, &data)) return false;
  return system_time_100ns() - to_int(data.ftLastWriteTime) > kAbandonedAfter100ns;
}

}  // namespace

namespace detail {

Result<void> make_private_dir(const fs::path& dir) {
  // The folder lies in this user's own temporary directory (or where the user pointed it);
  // missing parents are made one by one so that a failure names the folder.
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
  return check_private_dir(dir);
}

Result<void> check_private_dir(const fs::path& dir) {
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return error(os_text("cannot use " + path_text(dir), GetLastError()));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return error(path_text(dir) + " is not a directory");
  return success();
}

}  // namespace detail

std::string signin_dir_name(const char* home) {
  // The low 32 bits of 64-bit FNV-1a equal this 32-bit computation.
  std::uint32_t h = 0x84222325u;
  if (home != nullptr && is_valid_utf8(home)) {
    for (const char* p = home; *p != '\0'; ++p) {
      h ^= static_cast<unsigned char>(*p);
      h *= 0x1b3u;
    }
  }
  char name[32];
  std::snprintf(name, sizeof name, "tolve-signin-%08x", h);
  return name;
}

fs::path signin_dir() {
  auto override_dir = env(L"TOLVE_SIGNIN_DIR");
  if (override_dir && !override_dir->empty()) return utf8_path(*override_dir);
  auto runtime = env(L"XDG_RUNTIME_DIR");
  fs::path base;
  if (runtime && !runtime->empty()) {
    base = utf8_path(*runtime);
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);  // GetTempPathW
    if (ec) base = L"C:\\Windows\\Temp";
  }
  auto home = env(L"HOME");
  return base / signin_dir_name(home ? home->c_str() : nullptr);
}

std::int64_t now_ms() {
  std::int64_t now = system_time_100ns();
  if (now < kUnixEpoch100ns) return 0;
  return (now - kUnixEpoch100ns) / 10'000;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::release() {
  if (!held_) return;
  held_ = false;
  DeleteFileW(path_.c_str());  // a failure leaves a file that others take over after 20 s
}

LockResult acquire_device_lock(const fs::path& dir, std::chrono::nanoseconds timeout) {
  if (auto made = detail::make_private_dir(dir); !made) {
    return LockFailure{LockFailure::Kind::io, made.error()};
  }
  fs::path lock = dir / kLockFileName;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // One atomic create-new; others may read, write and delete the file meanwhile.
    HANDLE file = CreateFileW(lock.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
      DWORD written = 0;
      WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);  // the lock is the file's existence
      CloseHandle(file);
      return DeviceLock(lock);
    }
    DWORD code = GetLastError();
    // A lock file that another process is deleting still exists until its last handle closes,
    // and refuses to be created with "access denied" meanwhile: that is a held lock too.
    bool exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                  (code == ERROR_ACCESS_DENIED && GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (!exists) return LockFailure{LockFailure::Kind::io, os_text("cannot create " + path_text(lock), code)};
    if (is_abandoned(lock) && DeleteFileW(lock.c_str())) continue;
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return LockFailure{LockFailure::Kind::timeout, {}};
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::int64_t read_signed_out_at(const fs::path& dir) {
  if (!detail::check_private_dir(dir)) return 0;
  std::ifstream in(dir / kStampFileName, std::ios::binary);
  if (!in) return 0;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return 0;

  std::string_view s = trim_unicode_whitespace(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  // Accumulated as a negative number, whose range includes the most negative value.
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    int d = c - '0';
    if (value < (INT64_MIN + d) / 10) return 0;
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == INT64_MIN) return 0;
    value = -value;
  }
  return value;
}

}  // namespace tolve::signin
