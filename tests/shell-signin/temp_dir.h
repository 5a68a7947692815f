// A throw-away sign-in directory, made the process's TOLVE_SIGNIN_DIR while it lives.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace signin_test {

class TempSigninDir {
 public:
  TempSigninDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "shell-signin-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
    ::setenv("TOLVE_SIGNIN_DIR", path_.c_str(), 1);
  }
  ~TempSigninDir() {
    ::unsetenv("TOLVE_SIGNIN_DIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  void write_stamp(const std::string& content) const {
    std::ofstream(path_ / "signed-out-at", std::ios::binary | std::ios::trunc) << content;
  }
  bool has_lock_file() const { return std::filesystem::exists(path_ / "device.lock"); }

 private:
  std::filesystem::path path_;
};

}  // namespace signin_test
