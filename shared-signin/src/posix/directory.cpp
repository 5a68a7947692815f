// The sign-in directory's file services, clock and environment on POSIX systems. The folder is
// opened once, without following a link at its last step, checked on that descriptor, and every
// file in it is reached relative to the descriptor (openat, fstatat, unlinkat).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../folder.h"
#include "shared_signin/directory.h"

namespace tolve::shared_signin {
namespace fs = std::filesystem;

namespace {

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

std::chrono::nanoseconds realtime_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

namespace detail {

Result<std::shared_ptr<const SigninFolder>> SigninFolder::make(const fs::path& dir) {
  // Missing folders are made for this user alone; an existing one must be this user's own,
  // since the fall-back location lies in the shared temporary directory, where anyone could
  // have made a folder (or a link) of that name first.
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return error(errno_text("cannot create " + partial.string(), errno));
    }
  }
  return open(dir);
}

Result<std::shared_ptr<const SigninFolder>> SigninFolder::open(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // ELOOP: a link in the folder's place; ENOTDIR: something else than a folder.
    if (err == ELOOP || err == ENOTDIR) return error(dir.string() + " is not a directory");
    return error(errno_text("cannot use " + dir.string(), err));
  }
  std::shared_ptr<SigninFolder> folder(new SigninFolder(dir));
  folder->fd_ = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return error(errno_text("cannot use " + dir.string(), errno));
  if (!S_ISDIR(st.st_mode)) return error(dir.string() + " is not a directory");
  if (st.st_uid != geteuid()) return error(dir.string() + " belongs to another user");
  return std::shared_ptr<const SigninFolder>(std::move(folder));
}

SigninFolder::~SigninFolder() {
  if (fd_ >= 0) close(fd_);
}

SigninFolder::CreateResult SigninFolder::create_new(const char* name, std::string_view content) const {
  int fd = openat(fd_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {Created::exists, {}};
    return {Created::failed, errno_text("cannot create " + (path_ / name).string(), errno)};
  }
  (void)!write(fd, content.data(), content.size());
  close(fd);
  return {Created::yes, {}};
}

std::optional<std::chrono::nanoseconds> SigninFolder::age(const char* name) const {
  struct stat st {};
  if (fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return realtime_now() - (std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

bool SigninFolder::remove(const char* name) const { return unlinkat(fd_, name, 0) == 0; }

std::optional<std::string> SigninFolder::read(const char* name) const {
  int fd = openat(fd_, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[256];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

void SigninFolder::replace(const char* name, std::string_view content) const {
  int fd = openat(fd_, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  (void)!write(fd, content.data(), content.size());
  close(fd);
}

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

fs::path temp_dir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : base;
}

std::optional<std::string> home_value() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string(home);
}

std::string process_id() { return std::to_string(getpid()); }

}  // namespace detail

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace tolve::shared_signin
