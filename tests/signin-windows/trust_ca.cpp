// Adds a CA certificate (a PEM file) to the current user's root store, so that the system's own,
// unchanged certificate checks accept the fake platform's test certificate. scripts/test-windows
// runs it once in its throwaway wine prefix; it refuses to run anywhere but under wine.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
    std::fputs("trust_ca: only for a throwaway wine prefix\n", stderr);
    return 2;
  }
  if (argc != 2) return 64;
  std::ifstream in(argv[1], std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                           nullptr, nullptr))
    return 3;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
    return 3;
  if (!CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(), size)) {
    std::fprintf(stderr, "trust_ca: error %lu\n", GetLastError());
    return 4;
  }
  return 0;
}
