// Signing out everywhere: the platform is told, the record goes, the stamp grows. Runs inside
// the namespace with the fake platform and a real Secret Service.
#include <gtest/gtest.h>

#include "memory_store.h"
#include "shared_signin/signout.h"
#include "test_support/fake_platform.h"
#include "test_support/process.h"
#include "test_support/temp.h"

using namespace std::chrono_literals;
using namespace tolve::shared_signin;
using tolve::test::FakePlatform;
using tolve::test::TempDir;

namespace {

const std::string kToken = "stored-refresh-token-0001";
// The updated_at of 1 is far in the past, and signing out still treats the record as usable.
const std::string kRecord = R"({"v":1,"user_id":"user-7","refresh_token":")" + kToken + R"(","updated_at":1})";

// Gives each test a fake platform, an empty keyring entry and a temporary directory for the lock
// and the stamp. Members are destroyed in reverse order, so the settings go before the directory
// and the platform they work with.
class SignOut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.start()) << platform_.start_error();
    // The settings are built here, after the platform has started, which is why the member is an
    // optional. Tests may change the store or the client in it before they sign out.
    settings_.emplace(signin_settings(tmp_ / "signin"));
    // Every test starts from an empty keyring entry.
    ASSERT_TRUE(delete_record(*settings_->store, settings_->ids).ok());
  }

  // The text isn't checked, so tests can also store something that is no record. A failed ASSERT
  // in here leaves only this helper, and the test itself goes on.
  void put_record(const std::string& text) {
    ASSERT_TRUE(store_record(*settings_->store, settings_->ids, text).ok());
  }
  // A failed read marks the test as failed and then looks like an empty entry, so callers need no
  // handling of their own.
  std::optional<std::string> stored() {
    auto r = settings_->store->read(settings_->ids);
    EXPECT_TRUE(r.ok()) << r.error();
    return r ? *r : std::nullopt;
  }
  // Returns the raw text of the file, so that tests can check the line feed as well as the number.
  std::optional<std::string> stamp_text() { return tolve::test::read_file(tmp_ / "signin" / "signed-out-at"); }
  std::vector<tolve::test::RecordedRequest> logouts() { return platform_.requests("/api/auth/logout"); }

  FakePlatform platform_;
  TempDir tmp_;
  std::optional<SigninSettings> settings_;
};

}  // namespace

TEST_F(SignOut, WithARecordLogsOutRemovesItAndAdvancesTheStamp) {
  put_record(kRecord);
  auto before = now_ms();
  auto r = forget_shared_signin(*settings_);
  ASSERT_TRUE(r.ok()) << r.failure().word();
  // The value tells whether a usable record was found. It is false when there was none, although
  // signing out succeeded.
  EXPECT_TRUE(*r);
  EXPECT_FALSE(stored().has_value());

  auto seen = logouts();
  ASSERT_EQ(seen.size(), 1u);
  // The body is compared as text, so the order of the keys and the absence of spaces count too.
  EXPECT_EQ(seen[0].body, R"({"everywhere":true,"refreshToken":")" + kToken + R"("})");

  auto text = stamp_text();
  ASSERT_TRUE(text);
  ASSERT_EQ(text->back(), '\n');
  EXPECT_EQ(text->find('\n'), text->size() - 1) << "one line feed and nothing else";
  // stoll stops at the line feed, so the text needs no trimming.
  auto stamp = std::stoll(*text);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, now_ms());
  EXPECT_EQ(read_signed_out_at(tmp_ / "signin"), stamp);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "signin" / "device.lock")) << "lock released";
}

TEST_F(SignOut, WithoutARecordOrWithAnUnusableOneNoLogoutButStampAdvances) {
  for (std::optional<std::string> content : {std::optional<std::string>(), std::optional<std::string>("not json"),
                                             std::optional<std::string>(R"({"v":2,"user_id":"u","refresh_token":")" + kToken + "\"}")}) {
    if (content) put_record(*content);
    // Without this, the stamp of the pass before would satisfy the check at the end of the loop.
    // Removing a file that doesn't exist is no error.
    std::filesystem::remove(tmp_ / "signin" / "signed-out-at");
    auto r = forget_shared_signin(*settings_);
    ASSERT_TRUE(r.ok()) << r.failure().word();
    EXPECT_FALSE(*r) << content.value_or("(none)");
    EXPECT_FALSE(stored().has_value()) << "the unusable entry is deleted too";
    EXPECT_GT(read_signed_out_at(tmp_ / "signin"), 0);
  }
  // Checked after all three passes: without a usable record there is no token to send, so the
  // platform isn't called.
  EXPECT_TRUE(logouts().empty());
}

TEST_F(SignOut, GoesOnWhateverThePlatformAnswers) {
  // Two error statuses, a broken connection and a body that stops after its first character.
  const std::string replies[] = {R"({"status":401})", R"({"status":500})", R"({"action":"reset"})",
                                 R"({"status":200,"body":"{","stall_after":0})"};
  for (const auto& reply : replies) {
    // Each pass deletes the record, so it has to be put back for the next reply.
    put_record(kRecord);
    ASSERT_TRUE(platform_.script("/api/auth/logout", reply, 1).ok());
    auto started = std::chrono::steady_clock::now();
    auto r = forget_shared_signin(*settings_);
    ASSERT_TRUE(r.ok()) << reply;
    EXPECT_TRUE(*r) << reply;
    EXPECT_FALSE(stored().has_value()) << reply;
    // The stalled reply would never finish by itself, so this bound shows that the client gives up
    // waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);
  }
  // And when the platform cannot be reached at all.
  put_record(kRecord);
  settings_->client = SigninClient("https://app.tolve.test:4443");
  auto r = forget_shared_signin(*settings_);
  ASSERT_TRUE(r.ok());
  // Still true, because the result speaks of the local record and not of the platform's answer.
  EXPECT_TRUE(*r);
  EXPECT_FALSE(stored().has_value());
}

TEST_F(SignOut, TheStampNeverGoesBack) {
  // A stamp ahead of the clock (another machine's clock, a clock set back) grows by one;
  // this is also what two sign-outs in the same millisecond get.
  std::filesystem::create_directories(tmp_ / "signin");
  // One hour ahead, so the real clock can't catch up during the test and the new stamp must come
  // from the old one plus one.
  std::int64_t ahead = now_ms() + 3'600'000;
  tolve::test::write_file(tmp_ / "signin" / "signed-out-at", std::to_string(ahead) + "\n");
  ASSERT_TRUE(forget_shared_signin(*settings_).ok());
  EXPECT_EQ(stamp_text(), std::to_string(ahead + 1) + "\n");
  ASSERT_TRUE(forget_shared_signin(*settings_).ok());
  EXPECT_EQ(stamp_text(), std::to_string(ahead + 2) + "\n");

  // This is the largest signed 64-bit value, where adding one would overflow.
  tolve::test::write_file(tmp_ / "signin" / "signed-out-at", "9223372036854775807\n");
  ASSERT_TRUE(forget_shared_signin(*settings_).ok());
  EXPECT_EQ(stamp_text(), "9223372036854775807\n") << "the largest stamp stays, without overflow";
}

TEST_F(SignOut, BusyWhileAnotherProcessHoldsTheLockAndNothingChanges) {
  put_record(kRecord);
  // The hold of 6000 ms must be longer than the time that signing out waits for the lock, which is
  // at least 3 s.
  auto holder = tolve::test::Child::spawn({LOCK_HOLDER, "hold", (tmp_ / "signin").string(), "6000", "0"});
  ASSERT_TRUE(holder.ok());
  ASSERT_TRUE(holder->read_line(5s).has_value());
  // Written only after the holder has reported the lock, because by then the signin directory
  // exists.
  tolve::test::write_file(tmp_ / "signin" / "signed-out-at", "42\n");

  auto started = std::chrono::steady_clock::now();
  auto r = forget_shared_signin(*settings_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().kind(), SigninError::Kind::busy);
  EXPECT_EQ(r.failure().word(), "busy");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3s);
  // The record, the stamp and the platform are all untouched, so the lock must be taken before any
  // of the other steps.
  EXPECT_EQ(stored(), kRecord);
  EXPECT_EQ(stamp_text(), "42\n");
  EXPECT_TRUE(logouts().empty());
}

TEST_F(SignOut, StoreFailuresAreNoVaultAndLeaveTheStamp) {
  auto store = std::make_shared<MemoryStore>();
  // From here on the sign-out uses this store, while the test keeps its own pointer to switch the
  // failures on and off.
  settings_->store = store;
  // The key must match the ids in the settings. Otherwise the read finds nothing and the logout
  // expected below never happens.
  store->entries[{"ir.tolve.desktop.signin", "shared"}] = kRecord;
  std::filesystem::create_directories(tmp_ / "signin");
  tolve::test::write_file(tmp_ / "signin" / "signed-out-at", "42\n");

  store->fail_read = true;
  auto unreadable = forget_shared_signin(*settings_);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.failure().word(), "no-vault");
  EXPECT_TRUE(logouts().empty()) << "nothing is done when the store cannot be read";

  store->fail_read = false;
  store->fail_remove = true;
  auto undeletable = forget_shared_signin(*settings_);
  ASSERT_FALSE(undeletable.ok());
  EXPECT_EQ(undeletable.failure().word(), "no-vault");
  // Together these checks fix the order: read the record, tell the platform, remove the record,
  // advance the stamp. A failed removal ends the work before the last step, so the stamp stays at
  // 42, and the lock is given back even so.
  EXPECT_EQ(logouts().size(), 1u) << "the platform was asked before the removal failed";
  EXPECT_EQ(store->entries.size(), 1u);
  EXPECT_EQ(stamp_text(), "42\n");
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "signin" / "device.lock"));
}

TEST(SigninErrorWords, EachKindHasItsWord) {
  EXPECT_EQ(SigninError::busy().word(), "busy");
  EXPECT_EQ(SigninError::refused().word(), "refused");
  EXPECT_EQ(SigninError::no_vault().word(), "no-vault");
  // of_word keeps the given text as the word, and its kind says only that there is such a word.
  // The other kinds have fixed words.
  EXPECT_EQ(SigninError::of_word("bad-ticket").word(), "bad-ticket");
  EXPECT_EQ(SigninError::of_word("bad-ticket").kind(), SigninError::Kind::word);
}
