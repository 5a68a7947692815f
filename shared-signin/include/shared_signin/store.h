// The credential store that holds the shared record: one entry addressed by a service name and
// a user name, whose secret is the record's JSON text, unchanged.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared_signin/record.h"
#include "tolve/result.h"

namespace tolve::shared_signin {

struct VaultIds {
  std::string service;  // "ir.tolve.desktop.signin"
  std::string user;     // "shared"
};

// The names of the shared entry, made afresh on every call.
VaultIds vault_ids();

// One operating system's credential store. Errors carry the store's own text, which callers
// turn into an outcome word and never show.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret of the entry; nothing when there is no entry.
  virtual Result<std::optional<std::string>> read(const VaultIds& ids) = 0;
  // Creates or replaces the entry's secret.
  virtual Result<void> write(const VaultIds& ids, std::string_view secret) = 0;
  // Deletes the entry; no entry counts as success.
  virtual Result<void> remove(const VaultIds& ids) = 0;
};

// This system's store (the Secret Service on Linux). Every call ends within about 2 s, also
// when the service is missing or does not answer.
std::shared_ptr<CredentialStore> platform_credential_store();

// The outcome of reading the shared record: a valid record, no record (no entry, or a text
// that is unreadable or breaks the rules; the entry is left as it is), or a store error.
struct LoadedRecord {
  std::optional<SharedRecord> record;
  std::optional<std::string> store_error;

  bool found() const { return record.has_value(); }
  bool failed() const { return store_error.has_value(); }
};

LoadedRecord load_shared_record(CredentialStore& store, const VaultIds& ids);
// Writes the JSON text unchanged, replacing any entry of the same names.
Result<void> store_record(CredentialStore& store, const VaultIds& ids, std::string_view json);
// Deletes the entry; a missing entry counts as success.
Result<void> delete_record(CredentialStore& store, const VaultIds& ids);

}  // namespace tolve::shared_signin
