// What only the Windows Credential Manager store does: the entry's shape and the size limit
// (the round trips are tested with the other systems' in tests/signin-backends).
#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

#include <cstring>

#include "platform/win32_text.h"
#include "shared_signin/store.h"
#include "system.h"

using namespace tolve::shared_signin;
using namespace backend_test;

namespace {

// Names of this test process alone, removed before and after each test.
class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store->remove(ids)); }
  void TearDown() override { (void)store->remove(ids); }

  std::shared_ptr<CredentialStore> store = platform_credential_store();
  VaultIds ids{"ir.tolve.desktop.signin.test-" + pid_text(), "shared"};
};

TEST_F(CredentialStoreTest, EntryIsAGenericCredentialWithUtf16Secret) {
  const std::string text = "{\"k\":\"\xd9\xbe\"}";
  ASSERT_TRUE(store->write(ids, text));
  PCREDENTIALW cred = nullptr;
  std::wstring target = tolve::platform::win32::to_utf16("shared." + ids.service);
  ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(cred->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(std::wstring(cred->UserName), L"shared");
  const std::wstring expected = L"{\"k\":\"\u067e\"}";
  ASSERT_EQ(cred->CredentialBlobSize, expected.size() * 2);  // no terminating zero
  const unsigned char* blob = cred->CredentialBlob;
  for (std::size_t i = 0; i < expected.size(); ++i) {  // little-endian units
    EXPECT_EQ(blob[2 * i], expected[i] & 0xFF) << i;
    EXPECT_EQ(blob[2 * i + 1], expected[i] >> 8) << i;
  }
  CredFree(cred);
}

TEST_F(CredentialStoreTest, SecretsOver2560BytesOfUtf16AreRefused) {
  const std::string emoji = "\xf0\x9f\x99\x82";  // two UTF-16 units, four UTF-8 bytes
  const struct {
    std::string text;
    bool fits;
  } cases[] = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {[&] { std::string s; for (int i = 0; i < 640; ++i) s += emoji; return s; }(), true},
      {[&] { std::string s; for (int i = 0; i < 640; ++i) s += emoji; return s + "a"; }(), false},
  };
  for (const auto& c : cases) {
    auto written = store->write(ids, c.text);
    EXPECT_EQ(written.ok(), c.fits) << c.text.size();
    if (!written.ok()) {
      EXPECT_NE(written.error().find("2560"), std::string::npos) << written.error();
    }
    auto read = store->read(ids);
    ASSERT_TRUE(read);
    if (c.fits) {
      EXPECT_EQ(read->value_or(""), c.text);
    }
  }
  EXPECT_FALSE(store->write(ids, "not utf-8 \xff"));
}

}  // namespace
