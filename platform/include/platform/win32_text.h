// Windows only: the conversions between the UTF-8 texts of our interfaces and the UTF-16
// texts of the Windows API, and the system's own error texts.
#pragma once
#ifdef _WIN32
#include <string>
#include <string_view>

#include "tolve/result.h"

namespace tolve::platform::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring to_utf16(std::string_view text);

// UTF-8 to UTF-16, refusing text that is not valid UTF-8 (for what must arrive unchanged).
tolve::Result<std::wstring> to_utf16_exact(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The system's text for an error code (FormatMessageW), in UTF-8, without the line break at
// its end; "error N" when the system has no text for it.
std::string error_text(unsigned long code);

// error_text(GetLastError()).
std::string last_error_text();

}  // namespace tolve::platform::win32
#endif
