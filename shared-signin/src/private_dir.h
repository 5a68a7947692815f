// The sign-in directory belongs to this user alone.
#pragma once
#include <filesystem>

#include "tolve/result.h"

namespace tolve::signin::detail {

// Creates the directory and its missing parents (mode 700) and checks that it is a directory
// of this user.
Result<void> make_private_dir(const std::filesystem::path& dir);
// Checks that an existing directory is a directory of this user.
Result<void> check_private_dir(const std::filesystem::path& dir);

}  // namespace tolve::signin::detail
