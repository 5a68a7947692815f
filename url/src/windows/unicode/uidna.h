// The Windows build's stand-in for the few IDNA calls that url/src/host.cc makes, answered by
// the system's own IDNA (IdnToAscii, IdnToUnicode). Debian has no Windows build of the Unicode
// library that the other builds use; only the names host.cc uses are here, with values of our
// own.
//
// host.cc sends only hosts that hold a non-ASCII character or an "xn--" label this way (every
// other host is lower-cased by host.cc itself, the same on every system). Each label is
// converted on its own, so that empty labels and the overall length are not refused (the URL
// Standard's non-strict "domain to ASCII" allows both):
//  - an ASCII label without "xn--" is lower-cased;
//  - a label with a non-ASCII character goes through IdnToAscii (no flags), then is lower-cased;
//  - an "xn--" label must decode with IdnToUnicode and encode back to itself.
// Where the system's IDNA differs from UTS #46 with the URL Standard's options (IDNA2008 on
// Windows, IDNA2003 nameprep under wine: deviation characters, bidi and joiner rules, symbols,
// labels longer than 63 characters), non-ASCII hosts can come out differently on Windows.
#pragma once
#ifndef _WIN32
#error "this header is for the Windows build only"
#endif
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using UErrorCode = int;
inline constexpr UErrorCode U_ZERO_ERROR = 0;
inline constexpr UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
inline constexpr UErrorCode U_ILLEGAL_ARGUMENT_ERROR = 1;
inline bool U_SUCCESS(UErrorCode e) { return e <= U_ZERO_ERROR; }
inline bool U_FAILURE(UErrorCode e) { return e > U_ZERO_ERROR; }

struct UIDNA {};
struct UIDNAInfo {
  std::uint32_t errors = 0;
};
#define UIDNA_INFO_INITIALIZER {}

// Options: the system's IDNA has its own fixed rules, so these are accepted and not looked at.
inline constexpr std::uint32_t UIDNA_CHECK_BIDI = 1u << 0;
inline constexpr std::uint32_t UIDNA_CHECK_CONTEXTJ = 1u << 1;
inline constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_ASCII = 1u << 2;
inline constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_UNICODE = 1u << 3;

// Errors. Only the last one is ever reported; the others exist because host.cc names them as
// the errors it ignores.
inline constexpr std::uint32_t UIDNA_ERROR_EMPTY_LABEL = 1u << 0;
inline constexpr std::uint32_t UIDNA_ERROR_LABEL_TOO_LONG = 1u << 1;
inline constexpr std::uint32_t UIDNA_ERROR_DOMAIN_NAME_TOO_LONG = 1u << 2;
inline constexpr std::uint32_t UIDNA_ERROR_LEADING_HYPHEN = 1u << 3;
inline constexpr std::uint32_t UIDNA_ERROR_TRAILING_HYPHEN = 1u << 4;
inline constexpr std::uint32_t UIDNA_ERROR_HYPHEN_3_4 = 1u << 5;
inline constexpr std::uint32_t UIDNA_ERROR_INVALID = 1u << 6;

inline UIDNA* uidna_openUTS46(std::uint32_t, UErrorCode*) {
  static UIDNA instance;
  return &instance;
}

namespace tolve_windows_idna {

inline bool is_separator(wchar_t c) { return c == L'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

inline void ascii_lower(std::wstring& s) {
  for (wchar_t& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
}

inline bool call(decltype(&IdnToAscii) fn, const std::wstring& in, std::wstring& out) {
  if (in.empty()) return false;
  int n = fn(0, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), L'\0');
  n = fn(0, in.data(), static_cast<int>(in.size()), out.data(), n);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

inline bool label_to_ascii(std::wstring label, std::wstring& out) {
  bool ascii = true;
  for (wchar_t c : label) ascii = ascii && c < 0x80;
  if (ascii) {
    ascii_lower(label);
    if (label.rfind(L"xn--", 0) == 0) {
      std::wstring decoded, again;
      if (!call(IdnToUnicode, label, decoded) || !call(IdnToAscii, decoded, again)) return false;
      ascii_lower(again);
      if (again != label) return false;
    }
    out += label;
    return true;
  }
  std::wstring converted;
  if (!call(IdnToAscii, label, converted)) return false;
  ascii_lower(converted);
  for (wchar_t c : converted)
    if (c >= 0x80) return false;
  out += converted;
  return true;
}

inline bool to_ascii(std::string_view utf8, std::string& result) {
  std::wstring wide;
  if (!utf8.empty()) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                nullptr, 0);
    if (n <= 0) return false;
    wide.assign(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
  }
  std::wstring out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    if (i < wide.size() && !is_separator(wide[i])) continue;
    std::wstring label = wide.substr(start, i - start);
    if (!label.empty() && !label_to_ascii(std::move(label), out)) return false;
    if (i < wide.size()) out += L'.';
    start = i + 1;
  }
  result.clear();
  for (wchar_t c : out) result.push_back(static_cast<char>(c));  // all ASCII by now
  return true;
}

}  // namespace tolve_windows_idna

inline std::int32_t uidna_nameToASCII_UTF8(const UIDNA*, const char* name, std::int32_t length,
                                           char* dest, std::int32_t capacity, UIDNAInfo* info,
                                           UErrorCode* err) {
  std::string ascii;
  if (!tolve_windows_idna::to_ascii(std::string_view(name, static_cast<std::size_t>(length)), ascii)) {
    info->errors |= UIDNA_ERROR_INVALID;
    return 0;
  }
  const auto n = static_cast<std::int32_t>(ascii.size());
  if (n > capacity) {
    *err = U_BUFFER_OVERFLOW_ERROR;
    return n;
  }
  std::memcpy(dest, ascii.data(), ascii.size());
  return n;
}
