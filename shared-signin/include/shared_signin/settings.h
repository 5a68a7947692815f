// The sign-in settings: what every shared sign-in operation works with, built afresh by each
// operation and released when it ends.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>

#include "shared_signin/client.h"
#include "shared_signin/directory.h"
#include "shared_signin/store.h"

namespace tolve::shared_signin {

struct SigninSettings {
  std::filesystem::path dir;                // the sign-in directory
  VaultIds ids;                             // the credential-store names
  SigninClient client;                      // the HTTP client of this operation
  std::chrono::nanoseconds lock_timeout;    // always 3 s outside tests
  std::shared_ptr<CredentialStore> store;   // the system's credential store
};

// signin_dir(), vault_ids(), signin_client(), 3 s and the system's store.
SigninSettings signin_settings();
// The same with a sign-in directory that the caller resolved.
SigninSettings signin_settings(std::filesystem::path dir);

// load_shared_record with the settings' store and names.
LoadedRecord load_shared_record(const SigninSettings& settings);

}  // namespace tolve::shared_signin
