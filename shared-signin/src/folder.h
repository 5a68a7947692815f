// Internal: what the sign-in directory, the device lock and the sign-out stamp need of the
// system's file services, clock and environment. One implementation per system
// (posix/directory.cpp, windows/directory.cpp); the rules on top of them are directory.cpp's.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tolve/result.h"

namespace tolve::shared_signin::detail {

// The sign-in directory, opened for use. On POSIX systems it holds a descriptor of the folder
// itself, opened without following a link at its last step and checked on that descriptor (a
// directory of this user), and every file is opened relative to it: whoever swaps the folder's
// name for another folder or a link after the check cannot redirect what is read, created or
// deleted. On Windows it names the folder by its path.
class SigninFolder {
 public:
  // Creates the directory and its missing parents (mode 700), then opens it.
  static Result<std::shared_ptr<const SigninFolder>> make(const std::filesystem::path& dir);
  // Opens an existing directory.
  static Result<std::shared_ptr<const SigninFolder>> open(const std::filesystem::path& dir);

  SigninFolder(const SigninFolder&) = delete;
  SigninFolder& operator=(const SigninFolder&) = delete;
  ~SigninFolder();

  const std::filesystem::path& path() const { return path_; }

  enum class Created { yes, exists, failed };
  struct CreateResult {
    Created what;
    std::string error;  // for `failed`: why, naming the file
  };
  // Creates the file only when nothing of that name exists (one atomic step; others may read,
  // write and delete it meanwhile) and writes `content` into it (a failed write is ignored).
  CreateResult create_new(const char* name, std::string_view content) const;
  // How long ago the file was last written (negative for a time in the future); nothing when
  // that cannot be read.
  std::optional<std::chrono::nanoseconds> age(const char* name) const;
  bool remove(const char* name) const;
  // The whole file; nothing when it is missing or cannot be read.
  std::optional<std::string> read(const char* name) const;
  // Writes the file afresh (created when missing, emptied when present); failures are ignored.
  void replace(const char* name, std::string_view content) const;

 private:
  explicit SigninFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  int fd_ = -1;  // POSIX: the folder's descriptor
};

// The environment variable as a path when it is set and not empty.
std::optional<std::filesystem::path> env_path(const char* name);
// The system's temporary directory.
std::filesystem::path temp_dir();
// HOME as the sign-in directory's name is taken from: its bytes on POSIX systems (which the
// name checks for UTF-8), its UTF-8 text on Windows; nothing when unset or, on Windows, when
// it is not valid UTF-16.
std::optional<std::string> home_value();
// This process's id in decimal.
std::string process_id();

// The sign-out stamp as read through an opened folder (0 on any failure).
std::int64_t read_stamp(const SigninFolder& folder);

}  // namespace tolve::shared_signin::detail
