// Unit tests of the built-in command sets' engine-neutral parts: path text, base directories,
// image headers and limits, from_path's file policy, the resource table, and the sets' answers
// through the framework's IPC entry with a stand-in back-end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "app_core.h"
#include "fake_backend.h"
#include "framework/sets.h"
#include "native.h"
#include "test_support/temp.h"

namespace {

namespace fs = std::filesystem;
using tolve::framework::Json;

// ---- paths

struct PathCase {
  // The loop below compares this with five names and sends any other text to extname, so a row for
  // a new function needs a branch of its own there.
  const char* fn;
  // join and resolve get the whole list. The others read element 0 with at(), which throws on an
  // empty list, and basename takes a second element as the suffix to strip.
  std::vector<std::string> in;
  std::string want;
};

// The rows fix where the functions differ. A later absolute part is simply appended by join ("/a",
// "/b" gives "/a/b") but restarts resolve ("/x", "/a", "b/" gives "/a/b"). normalize keeps a
// trailing slash and resolve drops it. A suffix equal to the whole name is not stripped by
// basename.
TEST(Paths, TextOperations) {
  const PathCase cases[] = {
      {"normalize", {""}, "."},
      {"normalize", {"/a//b/./c/.."}, "/a/b"},
      {"normalize", {"a/../.."}, ".."},
      {"normalize", {"/../a"}, "/a"},
      {"normalize", {"a/b/"}, "a/b/"},
      {"normalize", {"./"}, "./"},
      {"normalize", {"a/.."}, "."},
      {"normalize", {"//"}, "/"},
      {"join", {}, "."},
      {"join", {"", ""}, "."},
      {"join", {"a", "", "b/", "../c"}, "a/c"},
      {"join", {"/a", "/b"}, "/a/b"},
      {"join", {"a", ".."}, "."},
      {"resolve", {"/a/b", "c", "../d"}, "/a/b/d"},
      {"resolve", {"/x", "/a", "b/"}, "/a/b"},
      {"resolve", {"c"}, "/cwd/c"},
      {"resolve", {}, "/cwd"},
      {"resolve", {"/"}, "/"},
      {"dirname", {"/a/b/"}, "/a"},
      {"dirname", {"/a"}, "/"},
      {"dirname", {"a"}, "."},
      {"dirname", {"a/b"}, "a"},
      {"dirname", {"/"}, "/"},
      {"dirname", {""}, "."},
      {"basename", {"/a/b.html"}, "b.html"},
      {"basename", {"/a/b.html", ".html"}, "b"},
      {"basename", {"b.html", "b.html"}, "b.html"},
      {"basename", {"/a/b//"}, "b"},
      {"basename", {"/"}, ""},
      {"extname", {"index.html"}, ".html"},
      {"extname", {"a.tar.gz"}, ".gz"},
      {"extname", {".profile"}, ""},
      {"extname", {"a."}, "."},
      {"extname", {"/x.y/z"}, ""},
      {"extname", {".."}, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    std::string fn = c.fn;
    if (fn == "normalize") got = tolve::framework::paths::normalize(c.in.at(0));
    else if (fn == "join") got = tolve::framework::paths::join(c.in);
    else if (fn == "resolve") got = tolve::framework::paths::resolve(c.in, "/cwd");
    else if (fn == "dirname") got = tolve::framework::paths::dirname(c.in.at(0));
    else if (fn == "basename") got = tolve::framework::paths::basename(c.in.at(0), c.in.size() > 1 ? c.in[1] : "");
    else got = tolve::framework::paths::extname(c.in.at(0));
    // The arguments are quoted for the failure message so that empty strings, which several rows
    // pass, stay visible.
    std::string args;
    for (const auto& a : c.in) args += "\"" + a + "\" ";
    EXPECT_EQ(got, c.want) << fn << " " << args;
  }
  EXPECT_TRUE(tolve::framework::paths::is_absolute("/a"));
  EXPECT_FALSE(tolve::framework::paths::is_absolute("a/b"));
  EXPECT_FALSE(tolve::framework::paths::is_absolute(""));
}

// ---- base directories

using tolve::test::TempDir;

// The lookup holds its own copy of the map, so it stays valid after the argument is gone. A name
// that is not in the map gives nullopt, which is distinct from a variable set to an empty value.
tolve::framework::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The lookup is passed in, so the results depend on the map and the temporary home rather than on
// the variables of the machine running the test.
TEST(BaseDirectories, XdgVariablesFallbacksAndUserFolders) {
  TempDir tmp;
  const std::string home = tmp.path().string();
  // The folder has to exist first: ofstream creates files but not directories, and a failed open
  // would go unnoticed until the download and audio rows came out wrong.
  fs::create_directories(tmp.path() / ".config");
  // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
  // the file closed before base_directory looks for it.
  std::ofstream(tmp.path() / ".config/user-dirs.dirs")
      << "# written by a tool\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
      << "XDG_MUSIC_DIR=\"/srv/music/\"\nXDG_VIDEOS_DIR=relative\n";
  // XDG_CONFIG_HOME is left out on purpose of the fallback: config must become $HOME/.config,
  // which is also where the user-dirs file above is found.
  auto env = env_of({{"HOME", home}, {"XDG_CACHE_HOME", "/c/"}, {"XDG_DATA_HOME", "rel/data"},
                     {"TMPDIR", "/scratch"}});
  // The identifier becomes one path component under the base folders, as in /c/ plus
  // io.example.app for app_cache.
  const std::string id = "io.example.app";
  // Trailing slashes are dropped ("/c/" gives "/c"), and $HOME inside the user-dirs file is
  // expanded, so "$HOME/Fetched" becomes the home path plus /Fetched. Pictures has no line in that
  // file and takes its default name.
  const std::map<std::string, std::string> want = {
      {"home", home},
      {"cache", "/c"},
      {"config", home + "/.config"},
      {"data", home + "/.local/share"},  // a relative value is ignored
      {"local_data", home + "/.local/share"},
      {"font", home + "/.local/share/fonts"},
      {"executable", home + "/.local/bin"},
      {"download", home + "/Fetched"},
      {"audio", "/srv/music"},
      {"video", home + "/Videos"},  // an unquoted value is not taken
      {"picture", home + "/Pictures"},
      {"temp", "/scratch"},
      {"app_config", home + "/.config/" + id},
      {"app_data", home + "/.local/share/" + id},
      {"app_cache", "/c/" + id},
      {"app_log", home + "/.local/share/" + id + "/logs"},
  };
  for (const auto& [name, path] : want) {
    auto got = tolve::framework::base_directory(name, id, env);
    // This must be an ASSERT because value() is read on the next line, which is meaningful only
    // for a successful result.
    ASSERT_TRUE(got.ok()) << name << ": " << got.error();
    EXPECT_EQ(got.value(), path) << name;
  }
  // The runtime directory has no fallback under the home folder, so an unset variable is an error
  // here instead of a guessed path.
  EXPECT_EQ(tolve::framework::base_directory("runtime", id, env).error(),
            "the runtime directory is not known ($XDG_RUNTIME_DIR is not set)");
  EXPECT_EQ(tolve::framework::base_directory("nope", id, env).error(), "unknown directory `nope`");
  // An empty identifier would make app_data the shared data folder itself, and ".." would make it
  // that folder's parent, so both are refused.
  EXPECT_FALSE(tolve::framework::base_directory("app_data", "", env).ok());
  EXPECT_FALSE(tolve::framework::base_directory("app_data", "..", env).ok());
  EXPECT_FALSE(tolve::framework::base_directory("home", id, env_of({})).ok());
  // Walks the published list of names so that a name added there without a working lookup fails
  // here. runtime is skipped because this environment does not set its variable.
  for (auto name : tolve::framework::kDirectoryNames) {
    if (name == "runtime") continue;
    EXPECT_TRUE(tolve::framework::base_directory(name, id, env).ok()) << name;
  }
}

// ---- image headers and limits

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(std::uint8_t(b));
  return out;
}

// Builds the 24 bytes a size check needs: the 8-byte signature, the chunk length 13, "IHDR", then
// width and height. The rest of the chunk is absent, so the result is a readable header but not a
// decodable picture.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  auto b = bytes_of({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  // PNG stores these numbers with the high byte first, width before height: 300 is 0x0000012C and
  // is written as 0, 0, 1, 0x2C.
  for (auto v : {w, h})
    for (int s : {24, 16, 8, 0}) b.push_back(std::uint8_t(v >> s));
  return b;
}

TEST(ImageHeaders, FormatsAndDeclaredSizes) {
  using F = tolve::framework::ImageFormat;
  auto size_of = [](F f, const std::vector<std::uint8_t>& b) { return tolve::framework::declared_image_size(f, b); };
  auto png = png_header(300, 20);
  EXPECT_EQ(tolve::framework::sniff_image_format(png), F::kPng);
  EXPECT_EQ(size_of(F::kPng, png).value(), std::make_pair(std::uint64_t(300), std::uint64_t(20)));
  // Twenty bytes hold the complete width (bytes 16 to 19) but none of the height, so a truncated
  // header must give an error and not a read past the end.
  EXPECT_FALSE(size_of(F::kPng, std::vector<std::uint8_t>(png.begin(), png.begin() + 20)).ok());

  // A 300 x 5 screen with a two-entry colour table, an extension, one 2 x 2 frame; then the
  // same with a frame far larger than its screen.
  auto gif = bytes_of({'G', 'I', 'F', '8', '9', 'a', 0x2c, 0x01, 0x05, 0x00, 0x80, 0, 0,
                       0, 0, 0, 255, 255, 255,
                       0x21, 0xF9, 4, 0, 0, 0, 0, 0,
                       0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0x44, 0x01, 0,
                       0x3B});
  EXPECT_EQ(tolve::framework::sniff_image_format(gif), F::kGif);
  // GIF numbers are stored low byte first: 0x2C, 0x01 is 0x012C, which is 300. The size reported
  // is the screen's, not that of the 2 x 2 frame.
  EXPECT_EQ(size_of(F::kGif, gif).value(), std::make_pair(std::uint64_t(300), std::uint64_t(5)));
  auto big_frame = gif;
  // The frame descriptor starts at byte 27, after 13 bytes of header and screen, 6 of colour table
  // and 8 of extension. Its width is in bytes 32 and 33 and its height in 34 and 35, so the frame
  // now claims 65535 x 65535.
  big_frame[32] = 0xFF, big_frame[33] = 0xFF, big_frame[34] = 0xFF, big_frame[35] = 0xFF;
  auto refused = size_of(F::kGif, big_frame);
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test. The prefix shows
  // that the frame was refused and not the screen, which is still 300 x 5.
  EXPECT_EQ(refused.error().rfind("a GIF frame: ", 0), 0u) << refused.error();

  // Twenty-six bytes reach exactly to the end of the height field, the last one needed for the
  // size.
  std::vector<std::uint8_t> bmp(26, 0);
  bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40;
  // Low byte first: 0x2710 is 10000.
  bmp[18] = 0x10, bmp[19] = 0x27;                                  // width 10000
  // The four bytes read as a signed number give -2. The sign only tells the row order, so the
  // declared height must come out as 2 and not as a huge unsigned value.
  bmp[22] = 0xFE, bmp[23] = 0xFF, bmp[24] = 0xFF, bmp[25] = 0xFF;  // height -2 (top-down)
  EXPECT_EQ(tolve::framework::sniff_image_format(bmp), F::kBmp);
  EXPECT_EQ(size_of(F::kBmp, bmp).value(), std::make_pair(std::uint64_t(10000), std::uint64_t(2)));

  // SOI, an APP0 segment, then a baseline frame header: height 0x0102, width 0x0304.
  auto jpeg = bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xC0, 0x00, 0x11,
                        0x08, 0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(tolve::framework::sniff_image_format(jpeg), F::kJpeg);
  // The frame header names height before width, so swapping the two would show up here. To get
  // there the reader must skip the APP0 segment, whose length of 4 counts its own two length
  // bytes.
  EXPECT_EQ(size_of(F::kJpeg, jpeg).value(), std::make_pair(std::uint64_t(0x0304), std::uint64_t(0x0102)));
  // Scan data starts here before any frame header has appeared, so there is no size to report and
  // the answer must be an error.
  auto no_frame = bytes_of({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02});
  EXPECT_FALSE(size_of(F::kJpeg, no_frame).ok());

  // Covers text, a header of a format that is not in the supported set, and empty input, which
  // must yield no format without touching a first byte.
  for (auto other : {bytes_of({'<', 's', 'v', 'g'}), bytes_of({0, 0, 1, 0}), bytes_of({})})
    EXPECT_FALSE(tolve::framework::sniff_image_format(other));
}

TEST(ImageHeaders, SizeLimits) {
  EXPECT_TRUE(tolve::framework::check_image_size(1, 1).ok());
  // Exactly at the pixel limit: 2048 * 2048 = 4194304. One more column, 2049 * 2048 = 4196352, is
  // refused below.
  EXPECT_TRUE(tolve::framework::check_image_size(2048, 2048).ok());
  EXPECT_TRUE(tolve::framework::check_image_size(tolve::framework::kMaxImageSide, 512).ok());
  EXPECT_FALSE(tolve::framework::check_image_size(0, 5).ok());
  // One pixel high, so the total is small and it is the limit on a side that refuses it.
  EXPECT_FALSE(tolve::framework::check_image_size(tolve::framework::kMaxImageSide + 1, 1).ok());
  EXPECT_FALSE(tolve::framework::check_image_size(2049, 2048).ok());
  // The product is 2 to the power 80, which wraps to 0 in 64 bits. A check that only compared
  // width * height with the limit would accept it.
  EXPECT_FALSE(tolve::framework::check_image_size(std::uint64_t(1) << 40, std::uint64_t(1) << 40).ok());
}

// ---- from_path's file policy

TEST(ImageFiles, OnlyRegularFilesInsideTheRootsAreRead) {
  TempDir tmp;
  const fs::path root = tmp.path() / "root";
  fs::create_directories(root / "sub");
  std::ofstream(root / "sub/a.png") << "PNGDATA";
  std::ofstream(tmp.path() / "outside.png") << "SECRET";
  // The two links point in opposite directions: this one sits inside the root and leads out, the
  // next sits outside and leads in. Judging by the link's own location would get both wrong.
  fs::create_symlink(tmp.path() / "outside.png", root / "link.png");
  fs::create_symlink(root / "sub/a.png", tmp.path() / "in-link.png");
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here, so
  // reading it without a check of the file type could hang the test.
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  {
    std::ofstream big(root / "big.png");
  }
  // Sets the length to one byte over the limit without writing 32 MiB of content. The stream above
  // is closed by its block before this runs.
  fs::resize_file(root / "big.png", tolve::framework::kMaxEncodedImage + 1);
  const std::vector<fs::path> roots = {root};

  auto ok = tolve::framework::read_image_file((root / "sub/a.png").string(), roots);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(std::string(ok.value().begin(), ok.value().end()), "PNGDATA");
  // A link from outside to a file inside is judged by where it leads.
  EXPECT_TRUE(tolve::framework::read_image_file((tmp.path() / "in-link.png").string(), roots).ok());

  const std::string outside = " is outside the folders that images may be read from";
  struct Case {
    std::string path;
    // Only the end of the message is compared, because the text before it can contain the
    // temporary path, which differs from run to run.
    std::string error_end;
  };
  // The root folder itself counts as outside, while its sub folder passes that test and fails only
  // for not being a regular file. The path with "sub/../.." starts with the root's text but leads
  // to outside.png, so a plain prefix comparison would not be enough.
  const Case refused[] = {
      {(tmp.path() / "outside.png").string(), outside},
      {(root / "link.png").string(), outside},
      {(root / "sub/../../outside.png").string(), outside},
      {root.string(), outside},
      {"/etc/passwd", outside},
      {(root / "fifo").string(), " is not a regular file"},
      {(root / "sub").string(), " is not a regular file"},
      {(root / "big.png").string(), " is larger than 33554432 bytes"},
      {"sub/a.png", "the path must be absolute: sub/a.png"},
      {(root / "missing.png").string(), "No such file or directory"},
  };
  for (const auto& c : refused) {
    auto r = tolve::framework::read_image_file(c.path, roots);
    ASSERT_FALSE(r.ok()) << c.path;
    const std::string& e = r.error();
    // The length is tested first because the subtraction after it is unsigned and would wrap if
    // the message were shorter than the expected ending.
    EXPECT_TRUE(e.size() >= c.error_end.size() &&
                e.compare(e.size() - c.error_end.size(), c.error_end.size(), c.error_end) == 0)
        << c.path << ": " << e;
  }
  // With no roots nothing may be read, even a file that was accepted above: an empty list means
  // none and not unrestricted.
  EXPECT_FALSE(tolve::framework::read_image_file((root / "sub/a.png").string(), {}).ok());
}

// ---- the resource table

TEST(Resources, IdsBelongToOneWebViewAndCloseOnce) {
  tolve::framework::ResourceTable t;
  // The same image object is added for both web views, so the differing ids below come from the
  // table entries and not from the pixels.
  auto img = std::make_shared<const tolve::framework::Image>(tolve::framework::Image{1, 1, {1, 2, 3, 4}});
  auto a = t.add(1, img).value();
  auto b = t.add(2, img).value();
  EXPECT_NE(a, b);
  // Compares pointers: the table hands back the very object it was given.
  EXPECT_EQ(t.image(1, a), img);
  EXPECT_EQ(t.image(2, a), nullptr);
  // A close by the wrong web view must fail and also leave the entry in place, which the
  // successful close by its owner on the next line shows.
  EXPECT_FALSE(t.close(2, a));
  EXPECT_TRUE(t.close(1, a));
  EXPECT_FALSE(t.close(1, a));
  EXPECT_EQ(t.image(1, a), nullptr);
  // drop removes what one web view holds without closing ids one by one, so b is gone although
  // nobody closed it.
  t.drop(2);
  EXPECT_EQ(t.image(2, b), nullptr);
  // True once for a web view id and false from then on.
  EXPECT_TRUE(t.first_use(3));
  EXPECT_FALSE(t.first_use(3));
}

TEST(Resources, PerWebViewLimits) {
  tolve::framework::ResourceTable t;
  auto small = std::make_shared<const tolve::framework::Image>(tolve::framework::Image{1, 1, {0, 0, 0, 0}});
  // Fills web view 1 exactly to its limit, so the next add is the first one over.
  for (std::size_t i = 0; i < tolve::framework::kMaxResourcesPerWebView; ++i) ASSERT_TRUE(t.add(1, small).ok());
  EXPECT_FALSE(t.add(1, small).ok());
  EXPECT_TRUE(t.add(2, small).ok());  // another web view has its own allowance
  // One such image takes 2048 * 2048 * 4 = 16777216 bytes, or 16 MiB.
  auto big = std::make_shared<const tolve::framework::Image>(
      tolve::framework::Image{2048, 2048, std::vector<std::uint8_t>(std::size_t(2048) * 2048 * 4)});
  // Sixteen adds come to 256 MiB and are accepted; the seventeenth is refused. It is one shared
  // image each time, so every add counts, not every distinct object.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(t.add(3, big).ok()) << i;
  auto over = t.add(3, big);
  ASSERT_FALSE(over.ok());
  EXPECT_NE(over.error().find("close some first"), std::string::npos);
}

// ---- the sets through the IPC entry

class StubNatives : public tolve::framework::detail::NativeSets {
 public:
  // The window pointer is used as a plain number and never dereferenced. SetUp keys the map by the
  // reserved ids, so a lookup succeeds only if the back-end hands out pointers with those same
  // values.
  tolve::Result<tolve::framework::detail::WindowInfo> window(const tolve::framework::NativeWebView& v) override {
    auto id = reinterpret_cast<std::uintptr_t>(v.window);
    auto it = windows.find(id);
    if (it == windows.end()) return tolve::error("no such stub window");
    return it->second;
  }
  tolve::Result<tolve::framework::detail::ScreenInfo> screen() override { return screen_info; }
  // Records the web view's number instead of acting, so a test can check both which web view was
  // meant and that a refused call never got here.
  tolve::Result<void> toggle_devtools(const tolve::framework::NativeWebView& v) override {
    devtools.push_back(reinterpret_cast<std::uintptr_t>(v.webview));
    return tolve::success();
  }
  // Ignores its input and always returns a 300 x 20 image filled with 7. An error from from_bytes
  // in these tests therefore comes from the checks ahead of decoding.
  tolve::Result<tolve::framework::Image> decode(tolve::framework::ImageFormat, std::span<const std::uint8_t>) override {
    return tolve::framework::Image{300, 20, std::vector<std::uint8_t>(300 * 20 * 4, 7)};
  }
  std::map<std::uintptr_t, tolve::framework::detail::WindowInfo> windows;
  tolve::framework::detail::ScreenInfo screen_info;
  std::vector<std::uintptr_t> devtools;
};

struct Answer {
  bool ok = false;
  Json value;
  // Gives a JSON string without its quotes and dumps anything else, so it can be used in a failure
  // message even when the value is not text.
  std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

class SetsThroughIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    tolve::framework::CapabilityTable t;
    // Each command is allowed for calls from main and from labels matching private-*. game matches
    // neither, which makes it the refused caller and target. set_title is allowed although no set
    // answers it, so its test reaches "not found" instead of the permission error.
    for (const char* key :
         {"plugin:window|title", "plugin:window|is_maximized", "plugin:window|inner_size",
          "plugin:window|internal_toggle_maximize", "plugin:window|activity_name",
          "plugin:window|current_monitor", "plugin:window|monitor_from_point",
          "plugin:window|primary_monitor", "plugin:window|get_all_windows",
          "plugin:window|scale_factor", "plugin:webview|webview_size",
          "plugin:webview|internal_toggle_devtools", "plugin:webview|get_all_webviews",
          "plugin:app|version", "plugin:app|toolkit_version", "plugin:app|register_listener",
          "plugin:path|join", "plugin:image|new", "plugin:image|from_bytes", "plugin:image|rgba",
          "plugin:image|size", "plugin:resources|close", "plugin:window|set_title"})
      ASSERT_TRUE(t.allow(key, {tolve::framework::PageContext::local(), {"main", "private-*"}, {}}).ok());
    tolve::framework::Config config{.product_name = "Stub", .identifier = "io.example.stub", .version = "2.3.4"};
    tolve::framework::Context ctx(config, {}, tolve::framework::Icon{}, std::move(t), {});
    // The same sets as AppBuilder::with_defaults() registers.
    std::map<std::string, tolve::framework::CommandSet, std::less<>> sets;
    // The image and resources sets must share this one table; with a table each, an id made by
    // plugin:image could not be closed through plugin:resources.
    auto table = std::make_shared<tolve::framework::ResourceTable>();
    sets["app"] = tolve::framework::app_command_set();
    sets["path"] = tolve::framework::path_command_set();
    sets["window"] = tolve::framework::window_command_set();
    sets["webview"] = tolve::framework::webview_command_set();
    sets["image"] = tolve::framework::image_command_set(table);
    sets["resources"] = tolve::framework::resources_command_set(table);
    core_ = std::make_shared<tolve::framework::detail::AppCore>(std::move(ctx), nullptr, std::move(sets));
    core_->set_backend(&backend_);
    core_->loop().start([] {});
    // The ids returned here are used three ways: as the caller in call(), as keys of the stub's
    // windows, and as the expected numbers in the toggle test.
    main_ = core_->reserve("main").value();
    priv_ = core_->reserve("private-1").value();
    game_ = core_->reserve("game").value();
    tolve::framework::detail::WindowInfo w;
    w.title = "Main title";
    w.maximized = true;
    w.inner = {10, 20, 1280, 800};
    w.webview = {0, 0, 1280, 800};
    // An index into the monitors filled in below, so the windows are on m1, the one at x = 1920.
    w.monitor = 1;
    natives_->windows[main_] = w;
    // w is reused, so private-1 and game keep main's sizes and monitor and differ only in title,
    // maximized and resizable. That is why webview_size for private-1 is expected to be 1280 x
    // 800.
    w.title = "Private title";
    w.maximized = false;
    w.resizable = false;
    natives_->windows[priv_] = w;
    natives_->windows[game_] = w;
    tolve::framework::detail::MonitorInfo m0, m1;
    m0.name = "left";
    m0.geometry = {0, 0, 1920, 1080};
    // m1 gets no name and no work area, which the expected JSON shows as null and zeros.
    m1.geometry = {1920, 0, 2560, 1440};
    m1.scale = 2;
    natives_->screen_info.monitors = {m0, m1};
    natives_->screen_info.primary = 0;
    tolve::framework::detail::install_native_sets(core_->handle(), natives_);
  }
  void TearDown() override { core_->loop().stop(); }

  // Sends one request and waits up to ten seconds for its answer, draining the loop on the test's
  // own thread. When bytes is given it is sent as the raw body and args is ignored.
  Answer call(std::uint64_t webview, const std::string& command, const Json& args = Json::object(),
              std::optional<std::string> bytes = std::nullopt) {
    struct Slot {
      std::mutex m;
      std::condition_variable cv;
      std::optional<Answer> a;
    };
    // The slot is shared with the reply function, so an answer that arrives after the wait has
    // been given up still writes to live memory and not to a finished stack frame.
    auto slot = std::make_shared<Slot>();
    tolve::framework::detail::IpcRequest req;
    req.webview_id = webview;
    req.origin = "app://localhost";
    req.command = command;
    req.bytes = bytes.has_value();
    req.body = bytes ? *bytes : args.dump();
    req.reply = [slot](bool ok, std::string body) {
      std::lock_guard<std::mutex> l(slot->m);
      slot->a = Answer{ok, Json::parse(body)};
      slot->cv.notify_all();
    };
    core_->handle_ipc(std::move(req));
    // Locked only after handle_ipc returns: a request can be answered inside that call, and the
    // reply function takes the same mutex.
    std::unique_lock<std::mutex> l(slot->m);
    // Image work runs on the run-time's workers; the loop's queue is drained meanwhile.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!slot->a && std::chrono::steady_clock::now() < end) {
      // The mutex is released while draining because a drained task may run the reply, which locks
      // it; holding it here would deadlock.
      l.unlock();
      core_->loop().drain();
      l.lock();
      // Waits in short steps, because work that finishes on another thread may still queue
      // something that only the next drain will run.
      slot->cv.wait_for(l, std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(slot->a.has_value()) << command << " got no answer";
    return slot->a.value_or(Answer{false, "no answer"});
  }

  // Declared before core_, which holds its address, so it is destroyed after the fixture's
  // reference to the core has been released.
  fw_test::FakeBackend backend_;
  // Shared with the installed sets, so a test can change a window's state between two calls and
  // the next call sees it.
  std::shared_ptr<StubNatives> natives_ = std::make_shared<StubNatives>();
  std::shared_ptr<tolve::framework::detail::AppCore> core_;
  std::uint64_t main_ = 0, priv_ = 0, game_ = 0;
};

TEST_F(SetsThroughIpc, WindowQueriesAndWhichWindowACallIsAbout) {
  struct Case {
    // Points at the fixture's id member, which is read when the row is run.
    std::uint64_t* from;
    std::string command;
    Json args;
    bool ok;
    Json want;
  };
  const Json monitor1 = {{"name", nullptr}, {"position", {{"x", 1920}, {"y", 0}}},
                         {"size", {{"width", 2560}, {"height", 1440}}},
                         {"work_area", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 0}, {"height", 0}}}}},
                         {"scale_factor", 2.0}};
  // A call needs permission for its own window and for the window it names: main may ask about
  // private-1 but not about game, and game may not even ask about itself. The point x = 1920.5 is
  // past the left monitor's 1920 pixels and falls in the second; x = -1 is on neither and gives
  // null.
  const std::vector<Case> cases = {
      {&main_, "plugin:window|title", Json::object(), true, "Main title"},
      {&main_, "plugin:window|title", {{"label", "private-1"}}, true, "Private title"},
      {&priv_, "plugin:window|title", {{"label", "main"}}, true, "Main title"},
      {&main_, "plugin:window|title", {{"label", "game"}}, false, "window `game` is not open to this call"},
      {&main_, "plugin:window|title", {{"label", "nope"}}, false, "no window labelled `nope`"},
      {&main_, "plugin:window|title", {{"label", 5}}, false,
       "invalid args `label` for command `plugin:window|title`: invalid type: integer `5`, expected a string"},
      {&game_, "plugin:window|title", Json::object(), false, "Command plugin:window|title not allowed by ACL"},
      {&main_, "plugin:window|is_maximized", Json::object(), true, true},
      {&main_, "plugin:window|inner_size", Json::object(), true, {{"width", 1280}, {"height", 800}}},
      {&main_, "plugin:window|current_monitor", Json::object(), true, monitor1},
      {&main_, "plugin:window|monitor_from_point", {{"x", 1920.5}, {"y", 10}}, true, monitor1},
      {&main_, "plugin:window|monitor_from_point", {{"x", -1}, {"y", 10}}, true, nullptr},
      {&main_, "plugin:window|primary_monitor", Json::object(), true, "left"},
      {&main_, "plugin:window|get_all_windows", Json::object(), true, {"main", "private-1", "game"}},
      {&main_, "plugin:window|activity_name", Json::object(), false,
       "activity_name exists on mobile platforms only"},
      {&main_, "plugin:window|set_title", {{"value", "x"}}, false, "Command plugin:window|set_title not found"},
      {&main_, "plugin:webview|webview_size", {{"label", "private-1"}}, true, {{"width", 1280}, {"height", 800}}},
      {&main_, "plugin:webview|get_all_webviews", Json::object(), true,
       {{{"label", "main"}, {"window_label", "main"}}, {{"label", "private-1"}, {"window_label", "private-1"}},
        {{"label", "game"}, {"window_label", "game"}}}},
      {&main_, "plugin:app|version", Json::object(), true, "2.3.4"},
      {&main_, "plugin:app|toolkit_version", Json::object(), true, std::string(tolve::framework::kFrameworkVersion)},
      {&main_, "plugin:app|register_listener", {{"event", "bad name"}, {"handler", 1}}, false,
       tolve::framework::invalid_event_name_text("bad name")},
      {&main_, "plugin:path|join", {{"paths", {"a", "b"}}}, true, "a/b"},
      {&main_, "plugin:path|join", {{"paths", "a"}}, false,
       "invalid args `paths` for command `plugin:path|join`: invalid type: string, expected a sequence of strings"},
  };
  for (const auto& c : cases) {
    auto a = call(*c.from, c.command, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.args.dump() << ": " << a.value.dump();
    Json got = a.value;
    // Only the name is compared for this command, so the row can expect plain "left". An error
    // would be a string and is left as it is for the comparison to show.
    if (c.command == "plugin:window|primary_monitor" && got.is_object()) got = got["name"];
    EXPECT_EQ(got, c.want) << c.command << " " << c.args.dump();
  }
}

TEST_F(SetsThroughIpc, TogglesActOnTheRightWindow) {
  ASSERT_TRUE(call(main_, "plugin:window|internal_toggle_maximize").ok);
  ASSERT_TRUE(call(main_, "plugin:window|internal_toggle_maximize", {{"label", "private-1"}}).ok);
  // main is maximized: restored; private-1 is not resizable: left alone.
  ASSERT_EQ(backend_.ops.size(), 1u);
  EXPECT_EQ(backend_.ops[0].first, main_);
  EXPECT_EQ(backend_.ops[0].second, tolve::framework::detail::WindowOp::kUnmaximize);
  // Changes what the stub reports, so the same command must now choose the opposite operation.
  natives_->windows[main_].maximized = false;
  ASSERT_TRUE(call(main_, "plugin:window|internal_toggle_maximize").ok);
  EXPECT_EQ(backend_.ops.back().second, tolve::framework::detail::WindowOp::kMaximize);

  ASSERT_TRUE(call(main_, "plugin:webview|internal_toggle_devtools", {{"label", "private-1"}}).ok);
  EXPECT_FALSE(call(main_, "plugin:webview|internal_toggle_devtools", {{"label", "game"}}).ok);
  // Holds private-1 alone: the toggle went to the labelled web view and not to the caller, and the
  // refused call for game left no trace.
  EXPECT_EQ(natives_->devtools, std::vector<std::uintptr_t>{priv_});
}

TEST_F(SetsThroughIpc, ImagesAreKeptPerWebView) {
  auto bad = call(main_, "plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(bad.error(), "plugin:image|new: rgba must hold width * height * 4 = 4 bytes (it holds 3)");
  // 256 is the first value that does not fit in a byte; it must be refused and not cut down to 0.
  bad = call(main_, "plugin:image|new", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}});
  EXPECT_NE(bad.error().find("expected a byte (0 to 255)"), std::string::npos) << bad.error();
  bad = call(main_, "plugin:image|new", {{"width", 1}, {"height", 1}});
  EXPECT_EQ(bad.error(), "invalid args `rgba` for command `plugin:image|new`: command plugin:image|new missing required key rgba");
  bad = call(main_, "plugin:image|from_bytes", Json::array());
  EXPECT_EQ(bad.error(), "invalid args `bytes` for command `plugin:image|from_bytes`: invalid type: sequence, expected a map");
  // The empty array matches 0 * 1 * 4 = 0 bytes, so the length rule is met and only the minimum
  // size can refuse this.
  bad = call(main_, "plugin:image|new", {{"rgba", Json::array()}, {"width", 0}, {"height", 1}});
  EXPECT_EQ(bad.error(), "plugin:image|new: an image must be at least 1 x 1 pixels");
  // 3000 * 3000 is 9000000 pixels. The array is empty too, so the message shows that the size is
  // judged before the length.
  bad = call(main_, "plugin:image|new", {{"rgba", Json::array()}, {"width", 3000}, {"height", 3000}});
  EXPECT_NE(bad.error().find("at most 4194304 pixels"), std::string::npos) << bad.error();

  auto made = call(main_, "plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made.ok) << made.error();
  Json rid = made.value;
  EXPECT_EQ(call(main_, "plugin:image|size", {{"rid", rid}}).value, Json({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(call(main_, "plugin:image|rgba", {{"rid", rid}}).value, Json({1, 2, 3, 4, 5, 6, 7, 8}));
  // An id owned by another web view and one already closed give this same text, so the caller
  // learns nothing about which ids others hold.
  const std::string invalid = "resource id " + rid.dump() + " is not valid";
  EXPECT_EQ(call(priv_, "plugin:image|size", {{"rid", rid}}).error(), "plugin:image|size: " + invalid);
  EXPECT_EQ(call(priv_, "plugin:resources|close", {{"rid", rid}}).error(), "plugin:resources|close: " + invalid);
  EXPECT_TRUE(call(main_, "plugin:resources|close", {{"rid", rid}}).ok);
  EXPECT_EQ(call(main_, "plugin:image|rgba", {{"rid", rid}}).error(), "plugin:image|rgba: " + invalid);
  EXPECT_FALSE(call(main_, "plugin:resources|close", {{"rid", rid}}).ok);

  // Encoded bytes, as JSON or as a raw body: only known formats reach the decoder, and the
  // header's size is judged first.
  auto png = png_header(300, 20);
  auto from_json = call(main_, "plugin:image|from_bytes", {{"bytes", png}});
  ASSERT_TRUE(from_json.ok) << from_json.error();
  EXPECT_EQ(call(main_, "plugin:image|size", {{"rid", from_json.value}}).value,
            Json({{"width", 300}, {"height", 20}}));
  auto raw = call(main_, "plugin:image|from_bytes", {}, std::string(png.begin(), png.end()));
  EXPECT_TRUE(raw.ok) << raw.error();
  EXPECT_EQ(call(main_, "plugin:image|from_bytes", {{"bytes", {60, 115, 118, 103}}}).error(),
            "plugin:image|from_bytes: not an image of a supported format (PNG, JPEG, GIF, BMP)");
  // 8192 * 8192 is 67108864 pixels. The stub decoder would have returned a small image, so the
  // error proves that the header alone decided.
  auto huge = png_header(8192, 8192);
  EXPECT_NE(call(main_, "plugin:image|from_bytes", {{"bytes", huge}}).error().find("at most 4194304 pixels"),
            std::string::npos);

  // The web view's resources go when its window does.
  ASSERT_FALSE(backend_.handlers.empty());
  // Stands in for the window's destruction by calling each handler registered with the fake
  // back-end. The image made from JSON was never closed, so the failed call after this shows that
  // the event removed it.
  for (auto& h : backend_.handlers) h(tolve::framework::WindowEvent{tolve::framework::WindowEvent::Kind::kDestroyed});
  EXPECT_FALSE(call(main_, "plugin:image|size", {{"rid", from_json.value}}).ok);
}

TEST_F(SetsThroughIpc, WithoutANativeBackEndTheWindowSetSaysSo) {
  tolve::framework::CapabilityTable t;
  // The command is allowed here so that the answer is about the absent window system and not a
  // permission error.
  ASSERT_TRUE(t.allow("plugin:window|title", {tolve::framework::PageContext::local(), {"main"}, {}}).ok());
  tolve::framework::Context ctx(tolve::framework::Config{}, {}, tolve::framework::Icon{}, std::move(t), {});
  std::map<std::string, tolve::framework::CommandSet, std::less<>> sets{{"window", tolve::framework::window_command_set()}};
  auto bare = std::make_shared<tolve::framework::detail::AppCore>(std::move(ctx), nullptr, std::move(sets));
  fw_test::FakeBackend backend;
  bare->set_backend(&backend);
  bare->loop().start([] {});
  auto id = bare->reserve("main").value();
  std::string body;
  tolve::framework::detail::IpcRequest req;
  req.webview_id = id;
  req.origin = "app://localhost";
  req.command = "plugin:window|title";
  req.body = "{}";
  // Captures body by reference and nothing waits or drains afterwards, so this test also relies on
  // the reply being made before handle_ipc returns.
  req.reply = [&](bool, std::string b) { body = std::move(b); };
  bare->handle_ipc(std::move(req));
  EXPECT_EQ(Json::parse(body), "plugin:window|title: no window system answers this command");
  bare->loop().stop();
}

}  // namespace
