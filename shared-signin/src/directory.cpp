// The sign-in directory's location, the device lock's protocol and the sign-out stamp's
// format, the same on every system; the file services underneath are folder.h's.
#include "shared_signin/directory.h"

#include <cstdio>
#include <thread>

#include "folder.h"
#include "shared_signin/text.h"

namespace tolve::shared_signin {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPollInterval{40};
// Holders never refresh the file, so any lock file older than this is taken for abandoned.
constexpr std::chrono::seconds kAbandonedAfter{20};

// One signed 64-bit decimal with white space around it; 0 for anything else.
std::int64_t parse_stamp(std::string_view text) {
  if (!is_valid_utf8(text)) return 0;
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

}  // namespace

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
  if (auto override_dir = detail::env_path("TOLVE_SIGNIN_DIR")) return *override_dir;
  fs::path base = detail::env_path("XDG_RUNTIME_DIR").value_or(detail::temp_dir());
  auto home = detail::home_value();
  return base / signin_dir_name(home ? home->c_str() : nullptr);
}

DeviceLock::DeviceLock(fs::path path, std::shared_ptr<const detail::SigninFolder> folder)
    : path_(std::move(path)), held_(true), folder_(std::move(folder)) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      folder_(std::move(other.folder_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::release() {
  if (!held_) return;
  held_ = false;
  folder_->remove(kLockFileName);  // a failure leaves a file that others take over after 20 s
  folder_.reset();
}

LockResult acquire_device_lock(const fs::path& dir, std::chrono::nanoseconds timeout) {
  auto folder = detail::SigninFolder::make(dir);
  if (!folder) return LockFailure{LockFailure::Kind::io, folder.error()};
  const std::string pid = detail::process_id() + "\n";
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto created = (*folder)->create_new(kLockFileName, pid);
    if (created.what == detail::SigninFolder::Created::yes) return DeviceLock(dir / kLockFileName, *folder);
    if (created.what == detail::SigninFolder::Created::failed) {
      return LockFailure{LockFailure::Kind::io, created.error};
    }
    auto age = (*folder)->age(kLockFileName);
    if (age && *age > kAbandonedAfter && (*folder)->remove(kLockFileName)) continue;
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return LockFailure{LockFailure::Kind::timeout, {}};
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

namespace detail {

std::int64_t read_stamp(const SigninFolder& folder) {
  auto text = folder.read(kStampFileName);
  return text ? parse_stamp(*text) : 0;
}

}  // namespace detail

std::int64_t read_signed_out_at(const fs::path& dir) {
  auto folder = detail::SigninFolder::open(dir);
  return folder ? detail::read_stamp(**folder) : 0;
}

}  // namespace tolve::shared_signin
