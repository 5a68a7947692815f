// The Windows Credential Manager as the credential store: one generic credential per pair of
// names, target "<user>.<service>", user name <user>, the secret as UTF-16 (little-endian, as
// Windows keeps it) without a terminating zero.
#include <windows.h>
#include <wincred.h>

#include <cstring>

#include "platform/win32_text.h"
#include "shared_signin/store.h"

namespace tolve::shared_signin {
namespace {

namespace win32 = tolve::platform::win32;

// The Credential Manager keeps at most 2,560 bytes of secret (1,280 UTF-16 units). The limit is
// ours to check: the SDK headers name another value and not every implementation enforces it.
constexpr std::size_t kMaxSecretBytes = 2560;

std::wstring target_name(const VaultIds& ids) { return win32::to_utf16(ids.user + "." + ids.service); }

class CredentialManagerStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const VaultIds& ids) override {
    PCREDENTIALW found = nullptr;
    if (!CredReadW(target_name(ids).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      DWORD code = GetLastError();
      if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
      return error("credential manager: " + win32::error_text(code));
    }
    DWORD size = found->CredentialBlobSize;
    std::wstring secret(size / sizeof(wchar_t), L'\0');
    if (size > 0) std::memcpy(secret.data(), found->CredentialBlob, secret.size() * sizeof(wchar_t));
    CredFree(found);
    if (size % sizeof(wchar_t) != 0) return error("credential manager: the secret is not UTF-16 text");
    return std::optional<std::string>(win32::to_utf8(secret));
  }

  Result<void> write(const VaultIds& ids, std::string_view secret) override {
    auto wide = win32::to_utf16_exact(secret);
    if (!wide) return error("credential manager: the secret is not UTF-8 text");
    const std::size_t bytes = wide->size() * sizeof(wchar_t);
    if (bytes > kMaxSecretBytes) {
      return error("credential manager: a secret of " + std::to_string(bytes) +
                   " bytes is longer than the store's limit of " + std::to_string(kMaxSecretBytes));
    }
    std::wstring target = target_name(ids);
    std::wstring user = win32::to_utf16(ids.user);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = static_cast<DWORD>(bytes);
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(wide->data());
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;  // this user's, across log-ons, not roamed
    if (!CredWriteW(&cred, 0)) return error("credential manager: " + win32::last_error_text());
    return success();
  }

  Result<void> remove(const VaultIds& ids) override {
    if (CredDeleteW(target_name(ids).c_str(), CRED_TYPE_GENERIC, 0)) return success();
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return success();
    return error("credential manager: " + win32::error_text(code));
  }
};

}  // namespace

std::shared_ptr<CredentialStore> platform_credential_store() {
  return std::make_shared<CredentialManagerStore>();
}

}  // namespace tolve::shared_signin
