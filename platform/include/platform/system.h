// Facts about the running system and process.
#pragma once
#include <cstdint>
#include <string>

#include "tolve/result.h"

namespace platform {

// The user's interface language as a Windows language identifier (primary language in the
// low 10 bits). On Windows GetUserDefaultUILanguage; elsewhere derived from the locale
// (LC_ALL, then LC_MESSAGES, then LANG), e.g. "fa_IR.UTF-8" gives 0x0429, "en_US" 0x0409,
// unknown or "C"/"POSIX" 0x0409.
std::uint16_t user_default_ui_language();

// The path of the running executable.
tolve::Result<std::string> current_executable_path();

// The system's temporary directory (TMPDIR or /tmp; GetTempPathW on Windows), no trailing separator.
std::string temp_directory();

}  // namespace platform
