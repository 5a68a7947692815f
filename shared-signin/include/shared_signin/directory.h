// The per-user sign-in directory shared by the maker's desktop applications, its lock file
// `device.lock` (one process at a time works on the shared record) and its sign-out stamp
// `signed-out-at` (when the shared sign-in last ended on this machine), and the clock both use.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "shared_signin/outcome.h"

namespace tolve::shared_signin {

namespace detail {
class SigninFolder;
}

inline constexpr const char* kLockFileName = "device.lock";
inline constexpr const char* kStampFileName = "signed-out-at";
// How long callers wait for the device lock.
inline constexpr std::chrono::seconds kLockTimeout{3};

// The sign-in directory: TOLVE_SIGNIN_DIR when set and not empty, exactly; otherwise
// "tolve-signin-" and eight hex digits derived from HOME, in XDG_RUNTIME_DIR when set and not
// empty, else in the temporary directory. Resolved on every call; not created here.
std::filesystem::path signin_dir();

// The directory name for a HOME value (the low 32 bits of its 64-bit FNV-1a hash); a HOME that
// is unset or not UTF-8 is hashed as no bytes.
std::string signin_dir_name(const char* home);

// The current time in Unix milliseconds (UTC); 0 before 1970.
std::int64_t now_ms();

struct LockFailure {
  enum class Kind {
    timeout,  // another holder kept the lock for the whole time-out
    io,       // the directory or the lock file could not be made; `text` says why
  };
  Kind kind;
  std::string text;
};

// Holds the device lock until release() or the end of its life, which delete the lock file.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  // Deletes the lock file (ignoring a failure) when held; a second call does nothing.
  void release();
  bool held() const { return held_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  friend Outcome<DeviceLock, LockFailure> acquire_device_lock(const std::filesystem::path&,
                                                             std::chrono::nanoseconds);
  DeviceLock(std::filesystem::path path, std::shared_ptr<const detail::SigninFolder> folder);

  std::filesystem::path path_;
  bool held_ = false;
  // The directory as it was opened when the lock was taken: the release deletes the lock file
  // there, even if the directory's name has come to mean another folder since.
  std::shared_ptr<const detail::SigninFolder> folder_;
};

using LockResult = Outcome<DeviceLock, LockFailure>;

// Takes the device lock of `dir` (created with its parents when missing): creates
// `dir/device.lock` only if it does not exist, polling every 40 ms until `timeout` has passed
// (a time-out of 0 makes one attempt). A lock file last written more than 20 s ago counts as
// abandoned and is taken over at once. A directory that belongs to another user, or a link in
// the directory's place, is refused.
LockResult acquire_device_lock(const std::filesystem::path& dir,
                               std::chrono::nanoseconds timeout = kLockTimeout);

// The sign-out stamp of `dir`: the signed decimal in `dir/signed-out-at` (surrounding white
// space allowed); 0 when the file is missing, unreadable, or holds anything else.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

}  // namespace tolve::shared_signin
