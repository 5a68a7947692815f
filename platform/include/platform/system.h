// Facts about the running system and process.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tolve/result.h"

namespace tolve::platform {

// The user's interface language as a Windows language identifier (primary language in the
// low 10 bits). On Windows GetUserDefaultUILanguage; elsewhere derived from the locale: the
// first non-empty of LC_ALL, LC_MESSAGES and LANG, mapped by language_id_for_locale.
std::uint16_t user_default_ui_language();

// Maps a POSIX locale name ("fa_IR.UTF-8", "en_GB", "de_AT@euro") to the Windows language
// identifier of that language and region. A known language with an unknown or missing region
// gives the language's main identifier ("ar" gives 0x0401); unknown languages, "C" and "POSIX"
// give 0x0409 (English, United States).
std::uint16_t language_id_for_locale(std::string_view locale_name);

// The path of the running executable.
tolve::Result<std::string> current_executable_path();

// The system's temporary directory (TMPDIR or /tmp; GetTempPathW on Windows), no trailing
// separator.
std::string temp_directory();

}  // namespace tolve::platform
