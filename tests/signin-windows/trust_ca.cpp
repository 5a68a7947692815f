// Adds a CA certificate (a PEM file) to the current user's root store, so that the system's own,
// unchanged certificate checks accept the fake platform's test certificate, then checks that
// they do: SERVER-PEM must verify for HOST by the system's TLS server rules.
//   trust_ca CA-PEM SERVER-PEM HOST
// scripts/test-windows runs it once in its throwaway wine prefix; it refuses to run anywhere but
// under wine.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> der_of(const wchar_t* pem_file) {
  std::ifstream in(pem_file, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                           nullptr, nullptr))
    return {};
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
    return {};
  return der;
}

// The system's verdict on the server certificate for `host`: 0 when it is trusted.
DWORD verify_server(const std::vector<BYTE>& der, const wchar_t* host) {
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (cert == nullptr) return GetLastError();
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  DWORD result = 0;
  if (!CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain)) {
    result = GetLastError();
  } else {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(host);
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    result = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)
                 ? status.dwError
                 : GetLastError();
    CertFreeCertificateChain(chain);
  }
  CertFreeCertificateContext(cert);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
    std::fputs("trust_ca: only for a throwaway wine prefix\n", stderr);
    return 2;
  }
  if (argc != 4) return 64;
  std::vector<BYTE> ca = der_of(argv[1]), server = der_of(argv[2]);
  if (ca.empty() || server.empty()) return 3;
  if (!CertAddEncodedCertificateToSystemStoreW(L"ROOT", ca.data(), static_cast<DWORD>(ca.size()))) {
    std::fprintf(stderr, "trust_ca: cannot add the CA: error %lu\n", GetLastError());
    return 4;
  }
  if (DWORD verdict = verify_server(server, argv[3]); verdict != 0) {
    std::fprintf(stderr, "trust_ca: the server certificate is still refused: 0x%lx\n", verdict);
    return 5;
  }
  return 0;
}
