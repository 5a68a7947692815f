/*
 * Gathers the directory, vault names, client, lock time-out and platform store into one settings
 * value, and loads the shared record through the store it holds.
 */
#include "shared_signin/settings.h"

namespace tolve::shared_signin {

SigninSettings signin_settings(std::filesystem::path dir) {
  return SigninSettings{std::move(dir), vault_ids(), signin_client(), kLockTimeout,
                        platform_credential_store()};
}

SigninSettings signin_settings() { return signin_settings(signin_dir()); }

LoadedRecord load_shared_record(const SigninSettings& settings) {
  return load_shared_record(*settings.store, settings.ids);
}

}  // namespace tolve::shared_signin
