#include <windows.h>

#include <vector>

#include "platform/system.h"
#include "platform/win32_text.h"

namespace tolve::platform {

std::uint16_t user_default_ui_language() { return GetUserDefaultUILanguage(); }

tolve::Result<std::string> current_executable_path() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return tolve::error(win32::last_error_text());
    if (n < buf.size()) return win32::to_utf8(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);  // cut short: try again with more room
  }
}

std::string temp_directory() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n > buf.size()) {
    buf.resize(n);
    n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  }
  if (n == 0 || n > buf.size()) return ".";
  std::wstring dir(buf.data(), n);
  // No trailing separator, except after a drive ("C:\" stays: "C:" would mean the drive's
  // current directory).
  while (dir.size() > 1 && (dir.back() == L'\\' || dir.back() == L'/') &&
         !(dir.size() == 3 && dir[1] == L':'))
    dir.pop_back();
  return win32::to_utf8(dir);
}

}  // namespace tolve::platform
