// The credential store on Linux: the Secret Service (gnome-keyring, KWallet, ...) through
// libsecret. The entry is the item whose attributes `service` and `username` hold the two
// names; it is found by those two attributes alone, so an entry made by another program (for
// example `secret-tool store ... service ir.tolve.desktop.signin username shared`) is the same
// entry.
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "shared_signin/store.h"

namespace tolve::shared_signin {
namespace {

// A Secret Service that is registered on the bus but does not answer (frozen, or waiting for
// an unlock prompt nobody sees) would keep a D-Bus call waiting for its own 25 s time-out, and
// a proxy's default time-out does not shorten it. Every store operation therefore gets its own
// cancellable, which a deadline cancels.
constexpr std::chrono::milliseconds kCallDeadline{2000};

const SecretSchema* schema() {
  // DONT_MATCH_NAME: look-ups use the two attributes only, not the schema name.
  static const SecretSchema s = {
      "ir.tolve.desktop.signin.SharedRecord",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds after) : cancellable_(g_cancellable_new()) {
    timer_ = std::thread([this, after] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, after, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    timer_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread timer_;
};

std::string take_error(GError* e, const char* what) {
  std::string text = std::string(what) + ": " + (e != nullptr ? e->message : "unknown error");
  if (e != nullptr && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    text = std::string(what) + ": the Secret Service did not answer in time";
  }
  if (e != nullptr) g_error_free(e);
  return text;
}

GHashTable* attributes(const VaultIds& ids) {
  GHashTable* a = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(a, g_strdup("service"), g_strdup(ids.service.c_str()));
  g_hash_table_insert(a, g_strdup("username"), g_strdup(ids.user.c_str()));
  return a;
}

// All items of the pair (unlocked), newest first. The caller frees the list.
Result<GList*> find_items(SecretService* service, const VaultIds& ids, GCancellable* c,
                          SecretSearchFlags extra) {
  GHashTable* attrs = attributes(ids);
  GError* e = nullptr;
  GList* items = secret_service_search_sync(
      service, schema(), attrs,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra), c, &e);
  g_hash_table_unref(attrs);
  if (e != nullptr) return error(take_error(e, "cannot search the Secret Service"));
  return g_list_sort(items, [](gconstpointer a, gconstpointer b) {
    guint64 ma = secret_item_get_modified(SECRET_ITEM(const_cast<gpointer>(a)));
    guint64 mb = secret_item_get_modified(SECRET_ITEM(const_cast<gpointer>(b)));
    return ma > mb ? -1 : ma < mb ? 1 : 0;
  });
}

Result<SecretService*> connect(GCancellable* c) {
  GError* e = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, c, &e);
  if (service == nullptr) return error(take_error(e, "no Secret Service"));
  return service;
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const VaultIds& ids) override {
    Deadline deadline(kCallDeadline);
    auto service = connect(deadline.cancellable());
    if (!service) return Error{service.error()};
    auto items = find_items(*service, ids, deadline.cancellable(), SECRET_SEARCH_LOAD_SECRETS);
    g_object_unref(*service);
    if (!items) return Error{items.error()};
    std::optional<std::string> secret;
    if (*items != nullptr) {
      SecretValue* value = secret_item_get_secret(SECRET_ITEM((*items)->data));
      if (value != nullptr) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        secret.emplace(bytes, length);
        secret_value_unref(value);
      }
    }
    g_list_free_full(*items, g_object_unref);
    if (!secret && *items != nullptr) return error("the Secret Service gave no secret");
    return secret;
  }

  Result<void> write(const VaultIds& ids, std::string_view secret) override {
    Deadline deadline(kCallDeadline);
    GCancellable* c = deadline.cancellable();
    auto service = connect(c);
    if (!service) return Error{service.error()};
    auto items = find_items(*service, ids, c, SECRET_SEARCH_NONE);
    if (!items) {
      g_object_unref(*service);
      return Error{items.error()};
    }
    Result<void> result = success();
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* e = nullptr;
    if (*items == nullptr) {
      GHashTable* attrs = attributes(ids);
      std::string label = "Shared sign-in (" + ids.service + ")";
      if (!secret_service_store_sync(*service, schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                     label.c_str(), value, c, &e)) {
        result = error(take_error(e, "cannot store in the Secret Service"));
      }
      g_hash_table_unref(attrs);
    } else {
      // Replace the secret of the existing entry (whoever made it), and drop any duplicates so
      // that exactly one entry of the pair remains.
      if (!secret_item_set_secret_sync(SECRET_ITEM((*items)->data), value, c, &e)) {
        result = error(take_error(e, "cannot store in the Secret Service"));
      } else {
        for (GList* l = (*items)->next; l != nullptr; l = l->next) {
          GError* de = nullptr;
          if (!secret_item_delete_sync(SECRET_ITEM(l->data), c, &de) && de != nullptr) {
            g_error_free(de);
          }
        }
      }
    }
    secret_value_unref(value);
    g_list_free_full(*items, g_object_unref);
    g_object_unref(*service);
    return result;
  }

  Result<void> remove(const VaultIds& ids) override {
    Deadline deadline(kCallDeadline);
    auto service = connect(deadline.cancellable());
    if (!service) return Error{service.error()};
    GHashTable* attrs = attributes(ids);
    GError* e = nullptr;
    // Clears every item of the pair; finding none is not an error.
    secret_service_clear_sync(*service, schema(), attrs, deadline.cancellable(), &e);
    g_hash_table_unref(attrs);
    g_object_unref(*service);
    if (e != nullptr) return error(take_error(e, "cannot delete from the Secret Service"));
    return success();
  }
};

}  // namespace

std::shared_ptr<CredentialStore> platform_credential_store() {
  static const std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace tolve::shared_signin
