// A credential store in memory, whose operations can be made to fail.
#pragma once
#include <map>
#include <optional>
#include <string>

#include "shared_signin/store.h"

// Stands in for a system credential store by keeping secrets in a map under the pair of service
// and user. Tests reach into the public members to place an entry or to switch on a failure
// between two calls.
class MemoryStore : public tolve::shared_signin::CredentialStore {
 public:
  std::map<std::pair<std::string, std::string>, std::string> entries;
  bool fail_read = false;
  bool fail_write = false;
  bool fail_remove = false;

  tolve::Result<std::optional<std::string>> read(const tolve::shared_signin::VaultIds& ids) override {
    // Each flag is tested before the map is touched, so a failed call leaves the entries as they
    // were.
    if (fail_read) return tolve::error("store locked");
    auto it = entries.find({ids.service, ids.user});
    // A missing entry is a success with an empty optional, which callers must tell apart from a
    // failed read.
    if (it == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  tolve::Result<void> write(const tolve::shared_signin::VaultIds& ids, std::string_view secret) override {
    if (fail_write) return tolve::error("store full");
    entries[{ids.service, ids.user}] = std::string(secret);
    return tolve::success();
  }
  tolve::Result<void> remove(const tolve::shared_signin::VaultIds& ids) override {
    if (fail_remove) return tolve::error("store read-only");
    // Removing an entry that isn't there succeeds too.
    entries.erase({ids.service, ids.user});
    return tolve::success();
  }
};
