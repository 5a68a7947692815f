// The interface language, the executable's path and the temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system.h"
#include "support.h"

using namespace tolve::platform;
using namespace platform_test;

namespace {

// Letter case does not matter, '-' works like '_', and an encoding after '.' or a modifier after
// '@' is ignored. An unknown region falls back to its language (en_XX gives 0x0409), an unknown
// language to 0x0409. "english" must not pass for "en" plus extra letters, though both give the
// same number.
TEST(Language, LocaleNamesMapToWindowsIdentifiers) {
  const struct {
    const char* locale;
    std::uint16_t id;
  } cases[] = {
      {"fa_IR.UTF-8", 0x0429}, {"fa", 0x0429},          {"fa_AF", 0x0429},
      {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809}, {"en_AU", 0x0C09},
      {"en", 0x0409},          {"en_XX", 0x0409},       {"ar_SA.UTF-8", 0x0401},
      {"ar_EG.UTF-8", 0x0C01}, {"ar_IQ", 0x0801},       {"ar", 0x0401},
      {"de_DE.UTF-8", 0x0407}, {"de_AT@euro", 0x0C07},  {"de_CH", 0x0807},
      {"fr_CA", 0x0C0C},       {"pt_BR", 0x0416},       {"pt_PT", 0x0816},
      {"zh_TW.Big5", 0x0404},  {"tr_TR.UTF-8", 0x041F}, {"ru_RU.KOI8-R", 0x0419},
      {"FA_ir", 0x0429},       {"en-GB", 0x0809},       {"C", 0x0409},
      {"C.UTF-8", 0x0409},     {"POSIX", 0x0409},       {"", 0x0409},
      {"xx_YY", 0x0409},       {"english", 0x0409},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(language_id_for_locale(c.locale), c.id) << c.locale;
  }
  // The Persian title depends on the primary language alone.
  EXPECT_EQ(language_id_for_locale("fa_IR") & 0x3FF, 0x29);
}

TEST(System, ExecutablePathNamesThisProgram) {
  auto self = current_executable_path();
  ASSERT_TRUE(self) << self.error();
  auto path = utf8_path(*self);
  EXPECT_TRUE(path.is_absolute()) << *self;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << *self;
  // stem() drops ".exe", so one name serves Windows and the other systems.
  EXPECT_EQ(path.stem(), "platform_tests");
}

TEST(System, TempDirectoryIsADirectoryWithoutTrailingSeparator) {
  std::string dir = temp_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(std::filesystem::is_directory(utf8_path(dir))) << dir;
  // Both separators are checked on every system, so a path can be built by adding one separator
  // and a name.
  EXPECT_NE(dir.back(), '/');
  EXPECT_NE(dir.back(), '\\');
}

TEST(System, Utf8PathsRoundTrip) {
  // Written as bytes, so the name does not depend on how the compiler reads the source's encoding.
  const std::string name = "\xd9\xbe\xd9\x88\xd8\xb4\xd9\x87 \xf0\x9f\x99\x82";  // Persian, emoji
  auto dir = scratch_dir("utf8") / utf8_path(name);
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(path_utf8(dir.filename()), name);
  // The child program finds a file by that name from a UTF-8 argument.
  auto spec = child({"write-file", path_utf8(dir / "f"), "0"});
  // run returns after the child has ended, so the file can be checked without polling.
  auto done = run(spec);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(std::filesystem::exists(dir / "f"));
  // dir is the folder inside the scratch directory; its parent is what must go.
  std::filesystem::remove_all(dir.parent_path());
}

}  // namespace
