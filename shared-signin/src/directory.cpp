#include "shared_signin/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "private_dir.h"
#include "shared_signin/text.h"

namespace tolve::signin {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPollInterval{40};
// Holders never refresh the file, so any lock file older than this is taken for abandoned.
constexpr std::chrono::seconds kAbandonedAfter{20};

std::string errno_text(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

std::chrono::nanoseconds realtime_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Whether the lock file's last write lies strictly more than 20 s in the past (a time in the
// future never counts). False when its time cannot be read.
bool is_abandoned(const fs::path& lock) {
  struct stat st {};
  if (lstat(lock.c_str(), &st) != 0) return false;
  auto written = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return realtime_now() - written > kAbandonedAfter;
}

}  // namespace

namespace detail {

Result<void> make_private_dir(const fs::path& dir) {
  // Missing folders are made for this user alone; an existing one must be this user's own,
  // since the fall-back location lies in the shared temporary directory, where anyone could
  // have made a folder of that name first.
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return error(errno_text("cannot create " + partial.string(), errno));
    }
  }
  return check_private_dir(dir);
}

Result<void> check_private_dir(const fs::path& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return error(errno_text("cannot use " + dir.string(), errno));
  if (!S_ISDIR(st.st_mode)) return error(dir.string() + " is not a directory");
  if (st.st_uid != geteuid()) return error(dir.string() + " belongs to another user");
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
  const char* override_dir = std::getenv("TOLVE_SIGNIN_DIR");
  if (override_dir != nullptr && *override_dir != '\0') return fs::path(override_dir);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path base;
  if (runtime != nullptr && *runtime != '\0') {
    base = runtime;
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  return base / signin_dir_name(std::getenv("HOME"));
}

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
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
  unlink(path_.c_str());  // a failure leaves a file that others take over after 20 s
}

LockResult acquire_device_lock(const fs::path& dir, std::chrono::nanoseconds timeout) {
  if (auto made = detail::make_private_dir(dir); !made) {
    return LockFailure{LockFailure::Kind::io, made.error()};
  }
  fs::path lock = dir / kLockFileName;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      std::string pid = std::to_string(getpid()) + "\n";
      (void)!write(fd, pid.data(), pid.size());  // the lock is the file's existence
      close(fd);
      return DeviceLock(lock);
    }
    if (errno != EEXIST) return LockFailure{LockFailure::Kind::io, errno_text("cannot create " + lock.string(), errno)};
    if (is_abandoned(lock) && unlink(lock.c_str()) == 0) continue;
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return LockFailure{LockFailure::Kind::timeout, {}};
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::int64_t read_signed_out_at(const fs::path& dir) {
  if (!detail::check_private_dir(dir)) return 0;
  FILE* f = std::fopen((dir / kStampFileName).c_str(), "rbe");
  if (f == nullptr) return 0;
  std::string text;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || !is_valid_utf8(text)) return 0;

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
