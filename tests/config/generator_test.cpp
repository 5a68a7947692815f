// The build step refuses a broken configuration. Each case copies the real configuration into a
// scratch folder, changes one text in one file, and expects the load to fail with its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model.h"
#include "test_support/temp.h"

namespace fs = std::filesystem;

namespace {

// The source tree is read from here and is not written to; the edits go to a copy.
const fs::path kSource = TOLVE_SOURCE_DIR;

// One private copy of the configuration. A test edits it first and then passes inputs() to the
// loader, so each case that makes its own Scratch starts from the real files and sees no edit of
// another case.
class Scratch {
 public:
  Scratch() {
    // Without the recursive option the permissions and capabilities folders inside config would be
    // left out.
    fs::copy(kSource / "config", dir_ / "config", fs::copy_options::recursive);
    // The two folders are linked beside config, so that relative names such as
    // ../desktop-icons/icon.png lead to real files from there. A link is enough because edit()
    // writes under config alone.
    fs::create_directory_symlink(kSource / "dist-stub", dir_ / "dist-stub");
    fs::create_directory_symlink(kSource / "desktop-icons", dir_ / "desktop-icons");
  }

  config_gen::Inputs inputs() const {
    config_gen::Inputs in;
    fs::path c = dir_ / "config";
    in.app = c / "app.json";
    in.expected_counts = c / "expected-counts.json";
    // A directory iterator gives no promised order, so the loader may receive the files in a
    // different order on another machine.
    for (const auto& e : fs::directory_iterator(c / "permissions")) in.permissions.push_back(e.path());
    for (const auto& e : fs::directory_iterator(c / "capabilities")) in.capabilities.push_back(e.path());
    in.substitutions = {{"TOLVE_PLATFORM_ORIGIN", "https://app.tolve.test"},
                        {"TOLVE_SECOND_ORIGIN", "https://kelvo.tolve.test"},
                        {"TOLVE_MAKER_DOMAIN", "tolve.test"}};
    return in;
  }

  // Replaces the first `from` in config/`file` with `to`; false when `from` is not there.
  bool edit(const std::string& file, const std::string& from, const std::string& to) const {
    fs::path p = dir_ / "config" / file;
    std::string text;
    {
      // The block closes the input before the same file is opened again for writing.
      std::ifstream in(p, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto at = text.find(from);
    // The file stays as it was. Callers assert on the result, since an edit that found nothing
    // would leave a valid configuration to be tested.
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    // The stream is a temporary, so the text is flushed and the file closed at the end of the
    // statement, before any load reads it. Truncating keeps the end of a longer old text from
    // surviving.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return true;
  }

 private:
  tolve::test::TempDir dir_;
};

// The starting point for the refusals: the unedited copy loads, so an error in a later case comes
// from its edit.
TEST(Generator, AcceptsTheRealConfiguration) {
  Scratch s;
  auto model = config_gen::load(s.inputs());
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->allowed.size(), 112u);
  // Index 1 is the platform origin and index 3 the wildcard over the maker's domain, in the same
  // order as the entries of the generated table. at() throws if there are fewer.
  EXPECT_EQ(model->allowed.front().entries.at(1).origin, "https://app.tolve.test");
  EXPECT_EQ(model->allowed.front().entries.at(3).origin, "https://*.tolve.test");
}

TEST(Generator, RefusesABrokenConfiguration) {
  struct Case {
    const char* name;
    const char* file;
    // `from` has to match the file byte for byte. The edits that remove a whole line include its
    // indentation, comma and line break, so that the JSON stays well formed and the load fails for
    // the intended reason.
    std::string from, to;
    const char* message;  // part of the error text
  };
  // Some edits have effects that their text does not show. Removing the command "show" costs two
  // permissions, its allow- and its deny-, so 366 becomes 364. Removing one of the four webview
  // defaults gives 3. Granting core:window:allow-close adds a key beyond the 112, while
  // deny-tts-stop adds a denied key where none is expected. The window key repeated in the same
  // object must be reported and not merged.
  const std::vector<Case> cases = {
      {"origin with a path and query", "capabilities/main.json", "\"https://*.@TOLVE_MAKER_DOMAIN@\"",
       "\"https://*.@TOLVE_MAKER_DOMAIN@/panel?x=1\"", "origin pattern \"https://*.tolve.test/panel?x=1\""},
      {"origin without a scheme", "capabilities/main.json", "\"@TOLVE_SECOND_ORIGIN@\"", "\"kelvo.tolve.test\"",
       "origin pattern \"kelvo.tolve.test\""},
      {"window pattern with a space", "capabilities/main.json", "\"private-*\"", "\"private window\"",
       "\"private window\" is not a label pattern"},
      {"a command fewer", "permissions/core-window.json", "    \"show\",\n", "",
       "expected 366 permissions, the configuration gives 364"},
      {"a default member fewer", "permissions/core-webview.json", "    \"allow-webview-size\",\n", "",
       "expected 4 default members in \"core:webview\", the configuration gives 3"},
      {"a further grant", "capabilities/main.json", "\"core:tray:default\"",
       "\"core:tray:default\", \"core:window:allow-close\"", "expected 112 allowed command keys"},
      {"a deny in the grant", "capabilities/main.json", "\"allow-tts-stop\",", "\"allow-tts-stop\", \"deny-tts-stop\",",
       "expected 0 denied command keys"},
      {"unknown permission", "capabilities/main.json", "\"allow-tts-stop\"", "\"allow-tts-stopp\"",
       "\"allow-tts-stopp\" is no permission or set"},
      {"unknown placeholder", "capabilities/main.json", "@TOLVE_SECOND_ORIGIN@", "@TOLVE_THIRD_ORIGIN@",
       "no value for placeholder @TOLVE_THIRD_ORIGIN@"},
      {"duplicate key", "capabilities/main.json", "\"webviews\": [],", "\"webviews\": [], \"windows\": [],",
       "duplicate key \"windows\""},
      {"default member that denies", "permissions/core-event.json", "\"allow-emit\",", "\"deny-emit\",",
       "\"deny-emit\" is not an allow- permission"},
      {"command in kebab case", "permissions/app.json", "\"tts_stop\"", "\"tts-stop\"",
       "\"tts-stop\" is not a lower snake case command name"},
      {"code name off the rule", "app.json", "\"tolve_pellory\"", "\"tolve-pellory\"", "\"code_name\" must be"},
      {"version not semantic", "app.json", "\"version\": \"1.0.0\"", "\"version\": \"1.0\"",
       "\"1.0\" is not a semantic version"},
      {"unknown setting", "app.json", "\"freeze_prototype\"", "\"freeze_prototypes\"",
       "unknown key \"freeze_prototypes\""},
      {"missing icon", "app.json", "128x128@2x.png", "128x128@3x.png", "icon file ../desktop-icons/128x128@3x.png"},
  };
  for (const auto& c : cases) {
    Scratch s;
    // Fatal, so that a fixture whose text no longer occurs in the real file is reported as such
    // and not as an accepted configuration.
    ASSERT_TRUE(s.edit(c.file, c.from, c.to)) << c.name << ": fixture text not found";
    auto model = config_gen::load(s.inputs());
    ASSERT_FALSE(model) << c.name << ": accepted";
    // Searches for a part of the error, which leaves the loader free to add a file name or other
    // context around it.
    EXPECT_NE(model.error().find(c.message), std::string::npos) << c.name << ": " << model.error();
  }
}

// The capability table and the shell's command table must agree, whichever side changes.
TEST(Generator, RefusesACapabilityTableThatDisagreesWithTheShellsCommands) {
  struct Edit {
    const char* file;
    std::string from, to;
  };
  struct Case {
    const char* name;
    // Applied in order to one copy. The last case needs two edits, because allow-tts-pause has to
    // exist as a permission before it can be granted; otherwise the load could fail for an unknown
    // permission instead.
    std::vector<Edit> edits;
    const char* message;
  };
  // These edits also change the number of allowed keys, to 111 or 113, and yet the message looked
  // for is the one that names the command. A change to the loader's checks has to keep that
  // message in the error text.
  const std::vector<Case> cases = {
      {"a command without its grant",
       {{"capabilities/main.json", "    \"allow-tts-stop\",\n", ""}},
       "the shell's command \"tts_stop\" has no key in the capability table"},
      {"an unserved name without its grant",
       {{"capabilities/main.json", "    \"allow-kelvo-devtools\",\n", ""}},
       "\"kelvo_devtools\" is named as granted but not served"},
      {"a granted name that no command serves",
       {{"permissions/app.json", "    \"tts_stop\"\n", "    \"tts_stop\",\n    \"tts_pause\"\n"},
        {"capabilities/main.json", "    \"allow-tts-stop\",\n", "    \"allow-tts-stop\",\n    \"allow-tts-pause\",\n"}},
       "key \"tts_pause\" of the capability table is no command of the shell"},
  };
  for (const auto& c : cases) {
    Scratch s;
    for (const auto& e : c.edits) ASSERT_TRUE(s.edit(e.file, e.from, e.to)) << c.name << ": fixture text not found";
    auto model = config_gen::load(s.inputs());
    ASSERT_FALSE(model) << c.name << ": accepted";
    EXPECT_NE(model.error().find(c.message), std::string::npos) << c.name << ": " << model.error();
  }
}

TEST(Generator, PlaceholdersAndVersions) {
  // The rule that the manifest test checks from the other side: a prefix, then the command with
  // its underscores turned into dashes.
  EXPECT_EQ(config_gen::permission_id("allow-", "tolve_signin_forget_here"), "allow-tolve-signin-forget-here");
  struct V {
    const char* text;
    bool ok;
  };
  // The refused texts break one rule each: two parts instead of three, a leading zero in a number,
  // a leading zero in a numeric pre-release part, an empty pre-release, a fourth part, and a
  // letter in front.
  for (const auto& v : std::vector<V>{{"1.0.0", true}, {"10.20.30-rc.1+b.5", true}, {"1.0", false},
                                      {"01.0.0", false}, {"1.0.0-01", false}, {"1.0.0-", false},
                                      {"1.0.0.13", false}, {"v1.0.0", false}}) {
    EXPECT_EQ(config_gen::parse_semver(v.text).ok(), v.ok) << v.text;
  }
  // Two placeholders in a row share no @ sign, so "@X@/@X@@Y@" becomes "x/xy". The file name and
  // the address hold a single @ and so no placeholder; they have to come through unchanged. The
  // list shows that values inside arrays are visited as well.
  config_gen::Json j = {{"a", "@X@/@X@@Y@"}, {"b", {"128x128@2x.png", "a@b.c"}}};
  // Works on `j` in place, so the lines below read the changed document.
  ASSERT_TRUE(config_gen::substitute(j, {{"X", "x"}, {"Y", "y"}}, "t"));
  EXPECT_EQ(j["a"], "x/xy");
  EXPECT_EQ(j["b"][0], "128x128@2x.png");
  EXPECT_EQ(j["b"][1], "a@b.c");
}

}  // namespace
