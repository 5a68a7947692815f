#include "shell_core/boot_language.h"

#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace tolve::shell_core;
using shell_core_test::FakeBin;

const ShellIdentity kBuilt{"Tolve-pellory", std::nullopt, "io.tolve.desktop.pellory"};

TEST(InstallerLanguageKeys, PublisherFirstThenTheIdentifiersSecondPiece) {
  using Keys = std::vector<std::string>;
  EXPECT_EQ(installer_language_keys(kBuilt), Keys{"HKCU\\Software\\tolve\\Tolve-pellory"});
  EXPECT_EQ(installer_language_keys({"P", "Acme Ltd", "io.tolve.x"}),
            (Keys{"HKCU\\Software\\Acme Ltd\\P", "HKCU\\Software\\tolve\\P"}));
  EXPECT_EQ(installer_language_keys({"P", std::nullopt, "io.tolve"}), Keys{"HKCU\\Software\\tolve\\P"});
  EXPECT_EQ(installer_language_keys({"P", std::nullopt, "io."}), Keys{"HKCU\\Software\\\\P"});
  EXPECT_EQ(installer_language_keys({"", std::nullopt, "io.tolve.x"}), Keys{"HKCU\\Software\\tolve\\"});
  EXPECT_EQ(installer_language_keys({"P", std::nullopt, "pellory"}), Keys{});
  EXPECT_EQ(installer_language_keys({"P", "", "pellory"}), Keys{"HKCU\\Software\\\\P"});
}

TEST(InstallerLanguageValue, LastTokenAsUnsigned32BitDecimal) {
  const std::string line = "\r\nHKEY_CURRENT_USER\\Software\\tolve\\Tolve-pellory\r\n"
                           "    Installer Language    REG_SZ    ";
  struct Case {
    std::string output;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {line + "1065\r\n\r\n", 1065},
      {line + "+1065", 1065},
      {line + "01065", 1065},
      {line + "4294967295", 4294967295u},
      {line + "4294967296", std::nullopt},
      {line + "99999999999999999999999", std::nullopt},
      {line + "0x429", std::nullopt},
      {line + "-1065", std::nullopt},
      {line + "+", std::nullopt},
      {line + "-", std::nullopt},
      {line + "++1065", std::nullopt},
      {line + "1065x", std::nullopt},
      {line + "\xd9\xa1\xd9\xa0", std::nullopt},          // Arabic-Indic digits are not ASCII digits
      {"1065\xc2\xa0", 1065},                              // no-break space is white space
      {"1065\xe3\x80\x80", 1065},                          // ideographic space
      {"1065\xff", std::nullopt},                          // invalid byte joins the token
      {"", std::nullopt},
      {" \t\r\n ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installer_language_value(c.output), c.value) << c.output;
  }
}

TEST(BootLanguageFor, PrimaryLanguageOfTheLowTenBits) {
  EXPECT_EQ(boot_language_for(1065), "fa");
  EXPECT_EQ(boot_language_for(1033), "en");
  EXPECT_EQ(boot_language_for(2057), "en");
  EXPECT_EQ(boot_language_for(1025), "ar");
  EXPECT_EQ(boot_language_for(3073), "ar");
  EXPECT_EQ(boot_language_for(1031), "");
  EXPECT_EQ(boot_language_for(0x129), "");  // not 0x29 in the low 10 bits
  EXPECT_EQ(boot_language_for(0xFFFF0429), "fa");
}

// A fake `reg` that answers each key with the value given for it (or complains on standard
// error, as the real one does for a missing key).
void add_reg(FakeBin& bin, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string body = "case \"$2\" in\n";
  for (const auto& [key, value] : values) {
    body += "  '" + key + "') printf '\\r\\n%s\\r\\n    Installer Language    REG_SZ    %s\\r\\n\\r\\n' '" +
            key + "' '" + value + "';;\n";
  }
  body += "  *) echo 'ERROR: The system was unable to find the specified registry key or value.' >&2; exit 1;;\nesac";
  bin.add("reg", body);
}

TEST(ReadBootLanguage, QueriesTheKeyWithRegAndReadsTheValue) {
  struct Case {
    std::string value, language;
  };
  const Case cases[] = {{"1065", "fa"},       {"+1065", "fa"}, {"01065", "fa"},
                        {"2057", "en"},       {"3073", "ar"},  {"1031", ""},
                        {"4294967296", ""},   {"0x429", ""}};
  for (const auto& c : cases) {
    FakeBin bin;
    add_reg(bin, {{"HKCU\\Software\\tolve\\Tolve-pellory", c.value}});
    EXPECT_EQ(read_boot_language(kBuilt), c.language) << c.value;
    EXPECT_EQ(bin.calls(), std::vector<std::string>{
                               "[reg][query][HKCU\\Software\\tolve\\Tolve-pellory][/v][Installer Language]"});
  }
}

TEST(ReadBootLanguage, PublisherKeyFirstAndOnlyANumberStopsTheSearch) {
  const ShellIdentity with_publisher{"Tolve-pellory", "Acme", "io.tolve.desktop.pellory"};
  const std::vector<std::string> both = {
      "[reg][query][HKCU\\Software\\Acme\\Tolve-pellory][/v][Installer Language]",
      "[reg][query][HKCU\\Software\\tolve\\Tolve-pellory][/v][Installer Language]"};
  {
    FakeBin bin;  // publisher key missing: the identifier's key decides
    add_reg(bin, {{"HKCU\\Software\\tolve\\Tolve-pellory", "1065"}});
    EXPECT_EQ(read_boot_language(with_publisher), "fa");
    EXPECT_EQ(bin.calls(), both);
  }
  {
    FakeBin bin;  // publisher key holds a word: no number, go on
    add_reg(bin, {{"HKCU\\Software\\Acme\\Tolve-pellory", "Persian"},
                  {"HKCU\\Software\\tolve\\Tolve-pellory", "1033"}});
    EXPECT_EQ(read_boot_language(with_publisher), "en");
    EXPECT_EQ(bin.calls(), both);
  }
  {
    FakeBin bin;  // German under the publisher: a number, so the second key is not tried
    add_reg(bin, {{"HKCU\\Software\\Acme\\Tolve-pellory", "1031"},
                  {"HKCU\\Software\\tolve\\Tolve-pellory", "1065"}});
    EXPECT_EQ(read_boot_language(with_publisher), "");
    EXPECT_EQ(bin.calls(), std::vector<std::string>{both[0]});
  }
}

TEST(ReadBootLanguage, NothingToQueryOrNoRegGivesEmpty) {
  {
    FakeBin bin;
    add_reg(bin, {});
    EXPECT_EQ(read_boot_language({"Tolve-pellory", std::nullopt, "pellory"}), "");
    EXPECT_TRUE(bin.calls().empty());
  }
  {
    FakeBin bin;  // no `reg` on PATH at all
    EXPECT_EQ(read_boot_language(kBuilt), "");
  }
  {
    FakeBin bin;  // missing key: complaint on standard error only
    add_reg(bin, {});
    EXPECT_EQ(read_boot_language(kBuilt), "");
    EXPECT_EQ(bin.calls().size(), 1u);
  }
}

}  // namespace
