#include "shared_signin/store.h"

namespace tolve::shared_signin {

VaultIds vault_ids() { return VaultIds{"ir.tolve.desktop.signin", "shared"}; }

LoadedRecord load_shared_record(CredentialStore& store, const VaultIds& ids) {
  auto secret = store.read(ids);
  if (!secret) return LoadedRecord{std::nullopt, secret.error()};
  if (!secret->has_value()) return LoadedRecord{};
  // An unreadable text or one that breaks the rules counts as no record; it stays stored
  // until a writer replaces it or a sign-out deletes it.
  return LoadedRecord{SharedRecord::parse(**secret), std::nullopt};
}

Result<void> store_record(CredentialStore& store, const VaultIds& ids, std::string_view json) {
  return store.write(ids, json);
}

Result<void> delete_record(CredentialStore& store, const VaultIds& ids) {
  return store.remove(ids);
}

}  // namespace tolve::shared_signin
