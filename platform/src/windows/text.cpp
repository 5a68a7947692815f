/*
 * Converts between UTF-8 and UTF-16 and words Windows error codes as UTF-8. Each conversion calls
 * the system twice, first to measure, then to fill a string of that size. Only to_utf16_exact
 * reports a failure; to_utf16 and to_utf8 give an empty string instead.
 */
#include <windows.h>

#include "platform/win32_text.h"

namespace tolve::platform::win32 {
namespace {

tolve::Result<std::wstring> widen(std::string_view text, DWORD flags) {
  // The system call fails on a length of zero, which would report empty text as invalid.
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return tolve::error("text is not valid UTF-8");
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

std::wstring to_utf16(std::string_view text) {
  // Without the strict flag, malformed bytes become U+FFFD instead of failing.
  auto r = widen(text, 0);
  return r ? std::move(r.value()) : std::wstring();
}

tolve::Result<std::wstring> to_utf16_exact(std::string_view text) {
  return widen(text, MB_ERR_INVALID_CHARS);
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string error_text(unsigned long code) {
  wchar_t* buf = nullptr;
  // The system allocates the text and stores its address in buf, hence the cast and the LocalFree.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return to_utf8(text);
}

// Call this right after the failure, before another call overwrites the thread's error code.
std::string last_error_text() { return error_text(GetLastError()); }

}  // namespace tolve::platform::win32
