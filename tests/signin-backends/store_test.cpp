// The system's credential store behind the shared record: the Secret Service elsewhere (run
// inside tests/harness/with-keyring), the Windows Credential Manager on Windows (under wine).
// Each test process uses entries of its own names.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "shared_signin/record.h"
#include "shared_signin/store.h"
#include "system.h"

using namespace tolve::shared_signin;
using namespace backend_test;

namespace {

class CredentialStoreRoundTrip : public ::testing::Test {
 protected:
  // Removing an absent entry succeeds, so this fails only when the store itself does, and then the
  // test body does not run.
  void SetUp() override { ASSERT_TRUE(store->remove(ids)); }
  void TearDown() override {
    (void)store->remove(ids);
    (void)store->remove(neighbour);
  }

  // The helper prints "(none)" for a missing entry and nothing when the read fails, so an empty
  // result never stands for a missing entry. It always asks for "shared", which is why ids must
  // use that word.
  std::string read_in_another_process() {
    tolve::platform::ProcessSpec spec{build_program(BACKEND_HELPER), {"read-secret", ids.service}};
    spec.out = tolve::platform::Stdio::Pipe;
    auto other = tolve::platform::run(spec);
    EXPECT_TRUE(other) << other.error();
    return other ? other->out : "";
  }

  std::shared_ptr<CredentialStore> store = platform_credential_store();
  VaultIds ids{"ir.tolve.desktop.signin.test-" + pid_text(), "shared"};
  // Shares the service with ids and differs only in the second part. It is built from ids, so it
  // must stay declared after it.
  VaultIds neighbour{ids.service, "other"};
};

TEST_F(CredentialStoreRoundTrip, WritesReadsReplacesAndRemovesTextsUnchanged) {
  // The result has two layers: the outer one tells whether the store could be read, the inner one
  // whether there is an entry.
  auto missing = store->read(ids);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->has_value());

  const std::string texts[] = {
      R"({"v":1,"user_id":"u"})",
      "persian \xd9\xbe\xd9\x84\xd9\x88\xd8\xb1\xdb\x8c emoji \xf0\x9f\x99\x82",
      std::string(1280, 'a'),
  };
  for (const std::string& text : texts) {
    // Nothing is removed between the rounds, so the second and third writes replace an existing
    // entry.
    ASSERT_TRUE(store->write(ids, text));
    auto read = store->read(ids);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, text);
  }
  ASSERT_TRUE(store->remove(ids));
  EXPECT_TRUE(store->remove(ids));  // no entry: still success
  auto gone = store->read(ids);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
}

TEST_F(CredentialStoreRoundTrip, TheRecordRoundTripsAndAnotherProcessSeesTheSameEntry) {
  auto record = SharedRecord::create("user_42", "tok.en-0123456789/+=_~");
  ASSERT_TRUE(record);
  ASSERT_TRUE(store_record(*store, ids, record->to_json()));
  auto loaded = load_shared_record(*store, ids);
  ASSERT_FALSE(loaded.failed());
  ASSERT_TRUE(loaded.found());
  EXPECT_EQ(loaded.record->user_id(), "user_42");
  EXPECT_EQ(loaded.record->refresh_token(), "tok.en-0123456789/+=_~");
  // The time must come back from the stored text, not be set anew on loading.
  EXPECT_EQ(loaded.record->updated_at(), record->updated_at());
  EXPECT_EQ(read_in_another_process(), record->to_json());

  ASSERT_TRUE(delete_record(*store, ids));
  EXPECT_EQ(read_in_another_process(), "(none)");
  EXPECT_FALSE(load_shared_record(*store, ids).found());
  EXPECT_TRUE(delete_record(*store, ids));
}

TEST_F(CredentialStoreRoundTrip, AnUnusableTextIsNoRecordAndStaysStored) {
  // Storing does not check the text; only loading judges it, and then reports neither a record nor
  // a failure.
  ASSERT_TRUE(store_record(*store, ids, R"({"v":2})"));
  auto loaded = load_shared_record(*store, ids);
  EXPECT_FALSE(loaded.found());
  EXPECT_FALSE(loaded.failed());
  EXPECT_EQ(read_in_another_process(), R"({"v":2})");
}

TEST_F(CredentialStoreRoundTrip, DeleteRemovesOnlyThisPair) {
  ASSERT_TRUE(store->write(neighbour, "keep"));
  ASSERT_TRUE(store->write(ids, "mine"));
  ASSERT_TRUE(delete_record(*store, ids));
  // The helper looks up ids alone, so the neighbour is read directly below.
  EXPECT_EQ(read_in_another_process(), "(none)");
  auto kept = store->read(neighbour);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->value_or(""), "keep");
}

}  // namespace
