// What only the Secret Service store does, in a real one (tests/harness/with-keyring): the entry
// as other programs see it, and the behaviour when the service is missing or frozen (the round
// trips are tested with the other systems' in tests/signin-backends).
#include <gtest/gtest.h>
#include <signal.h>


#include "shared_signin/store.h"
#include "test_support/process.h"

using namespace std::chrono_literals;
using namespace tolve::shared_signin;
using tolve::test::run_process;

namespace {

const std::string kRecord =
    R"({"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-0001","updated_at":1798710053925})";

std::string secret_tool(const std::vector<std::string>& args, const std::string& input = {}) {
  std::vector<std::string> argv = {"secret-tool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process(argv, 10s, {.env = {}, .stdin_text = input, .working_dir = {}});
  EXPECT_TRUE(r.ok());
  return r ? r->out : "";
}

// How many items of the pair the service holds (secret-tool opens each with a "[/path]" line).
int entries_of(const std::string& user = "shared") {
  auto r = run_process({"secret-tool", "search", "--all", "service", "ir.tolve.desktop.signin",
                        "username", user}, 10s);
  if (!r) return -1;
  std::string all = "\n" + r->out + r->err;
  int n = 0;
  for (size_t at = all.find("\n[/"); at != std::string::npos; at = all.find("\n[/", at + 1)) ++n;
  return n;
}

class SecretServiceStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("KEYRING_TEST_HOME"), nullptr) << "run inside tests/harness/with-keyring";
    ASSERT_TRUE(delete_record(*store_, ids_).ok());
  }
  std::shared_ptr<CredentialStore> store_ = platform_credential_store();
  VaultIds ids_ = vault_ids();
};

}  // namespace

TEST(VaultIds, AreTheFixedNames) {
  EXPECT_EQ(vault_ids().service, "ir.tolve.desktop.signin");
  EXPECT_EQ(vault_ids().user, "shared");
}

TEST_F(SecretServiceStore, StoresTheTextUnchangedAndReadsItBack) {
  ASSERT_TRUE(store_record(*store_, ids_, kRecord).ok());
  EXPECT_EQ(secret_tool({"lookup", "service", "ir.tolve.desktop.signin", "username", "shared"}), kRecord);
  auto loaded = load_shared_record(*store_, ids_);
  ASSERT_TRUE(loaded.found()) << loaded.store_error.value_or("");
  EXPECT_EQ(loaded.record->user_id(), "user-7");
  EXPECT_EQ(loaded.record->refresh_token(), "stored-refresh-token-0001");
  EXPECT_EQ(loaded.record->updated_at(), 1798710053925);
  EXPECT_EQ(loaded.record->to_json(), kRecord);
}

TEST_F(SecretServiceStore, AnEntryMadeByAnotherProgramIsTheSameEntry) {
  secret_tool({"store", "--label=other application", "service", "ir.tolve.desktop.signin",
               "username", "shared"}, kRecord);
  auto loaded = load_shared_record(*store_, ids_);
  ASSERT_TRUE(loaded.found()) << loaded.store_error.value_or("");
  EXPECT_EQ(loaded.record->user_id(), "user-7");

  // Writing replaces its secret; there is still exactly one entry of the pair.
  auto next = SharedRecord::create("user-8", "another-refresh-token-02");
  ASSERT_TRUE(next);
  ASSERT_TRUE(store_record(*store_, ids_, next->to_json()).ok());
  EXPECT_EQ(entries_of(), 1);
  EXPECT_EQ(secret_tool({"lookup", "service", "ir.tolve.desktop.signin", "username", "shared"}),
            next->to_json());
  ASSERT_TRUE(store_record(*store_, ids_, kRecord).ok());
  EXPECT_EQ(entries_of(), 1);
}

// With a Secret Service that is registered but frozen, every store call gives up within its
// deadline instead of waiting for the bus's own 25 s.
TEST(FrozenSecretService, EveryCallFailsWithinItsDeadline) {
  ASSERT_NE(std::getenv("KEYRING_TEST_HOME"), nullptr) << "run inside tests/harness/with-keyring";
  auto store = platform_credential_store();
  ASSERT_TRUE(store->read(vault_ids()).ok()) << "the service answers before it is frozen";

  auto owner = run_process({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                            "--object-path", "/org/freedesktop/DBus", "--method",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.secrets"}, 10s);
  ASSERT_TRUE(owner.ok());
  auto at = owner->out.find("uint32 ");
  ASSERT_NE(at, std::string::npos) << owner->out;
  pid_t daemon = static_cast<pid_t>(std::stol(owner->out.substr(at + 7)));
  ASSERT_EQ(kill(daemon, SIGSTOP), 0);

  auto timed = [](auto&& call) {
    auto started = std::chrono::steady_clock::now();
    bool ok = call();
    return std::make_pair(ok, std::chrono::steady_clock::now() - started);
  };
  auto [read_ok, read_took] = timed([&] { return store->read(vault_ids()).ok(); });
  auto [write_ok, write_took] = timed([&] { return store->write(vault_ids(), kRecord).ok(); });
  auto [remove_ok, remove_took] = timed([&] { return store->remove(vault_ids()).ok(); });
  auto loaded = load_shared_record(*store, vault_ids());
  kill(daemon, SIGCONT);

  EXPECT_FALSE(read_ok);
  EXPECT_FALSE(write_ok);
  EXPECT_FALSE(remove_ok);
  EXPECT_TRUE(loaded.failed());
  for (auto took : {read_took, write_took, remove_took}) {
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 5s);
  }
}

// Without any session bus the store fails at once.
TEST(NoSecretService, EveryCallFailsFast) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_EQ(std::string(bus != nullptr ? bus : ""), "unix:path=/nonexistent/bus");
  auto store = platform_credential_store();
  auto started = std::chrono::steady_clock::now();
  auto read = store->read(vault_ids());
  auto write = store->write(vault_ids(), kRecord);
  auto remove = store->remove(vault_ids());
  auto loaded = load_shared_record(*store, vault_ids());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_FALSE(read.ok());
  EXPECT_FALSE(write.ok());
  EXPECT_FALSE(remove.ok());
  EXPECT_TRUE(loaded.failed());
  EXPECT_FALSE(read.error().empty());
}
