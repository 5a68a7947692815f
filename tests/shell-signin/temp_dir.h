// A throw-away sign-in directory, made the process's TOLVE_SIGNIN_DIR while it lives.
#pragma once
#include <filesystem>
#include <string>

#include "test_support/temp.h"

namespace signin_test {

class TempSigninDir {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }
  void write_stamp(const std::string& content) const {
    tolve::test::write_file(dir_ / "signed-out-at", content);
  }
  bool has_lock_file() const { return std::filesystem::exists(dir_ / "device.lock"); }

 private:
  tolve::test::TempDir dir_;
  tolve::test::ScopedEnv env_{"TOLVE_SIGNIN_DIR", dir_.path().string()};
};

}  // namespace signin_test
