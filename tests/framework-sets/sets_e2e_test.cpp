// The framework's built-in command sets end to end: the test build's shell, its main window on
// an agent page of the panel host (tests/shell-e2e/support), the page calling the sets through
// window.__SHELL__ and the answers checked here. Run one suite per process, inside
// isolate + display (the harness).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "framework/sets.h"
#include "shell_e2e.h"

namespace {

namespace e2e = tolve::e2e;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::json;

// Also the name of the application's own folder under the shell's config, data and cache folders,
// which the path and image tests rely on.
const std::string kId = "io.tolve.desktop.pellory";

// Each test gets its own platform and starts its own shell against it. The commands go through
// `pages_`: it hands a call to the page named by its agent, the page calls the shell, and the
// answer comes back here. ok(), failure() and eventually() wrap the three ways of judging that
// answer.
class SetsCase : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no shell is started without its
  // platform.
  void SetUp() override { ASSERT_TRUE(platform_.start()) << platform_.start_error(); }

  // The shell with its main window on the agent page "main"; the shared sign-in is off.
  std::unique_ptr<e2e::Shell> start_main() {
    auto shell = std::make_unique<e2e::Shell>(e2e::ShellOptions{
        .args = {e2e::agent_address("main")}, .env = {{"TOLVE_SHARED_SIGNIN", "0"}}});
    // Taken before the start, so that wait_load accepts just the loads that come later and can't
    // miss a quick one.
    const long after = pages_.last_seq();
    auto started = shell->start();
    // These can't be fatal assertions, because those return without a value and this function has
    // to return the shell. The caller has to keep the returned pointer, as the shell belongs to
    // it.
    EXPECT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(pages_.wait_load("main", 30s, after)) << shell->stderr_text();
    return shell;
  }

  // Opens an extra window on the panel host (the shell's own window command) and waits for its
  // agent page.
  void open_window(const std::string& agent, std::optional<std::string> label) {
    json args = {{"url", e2e::agent_address(agent)}, {"title", agent}};
    // Without a label the argument is left out altogether, and the shell picks its own name for
    // the window.
    if (label) args["label"] = *label;
    const long after = pages_.last_seq();
    auto opened = pages_.invoke("main", "tolve_open_window", args);
    // A fatal failure leaves this helper but not the test that called it. The callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(opened.ok) << opened.error.dump();
    ASSERT_TRUE(pages_.wait_load(agent, 30s, after));
  }

  // The value of a call that must succeed.
  json ok(const std::string& agent, const std::string& command, json args = json::object()) {
    auto a = pages_.invoke(agent, command, args);
    // An unanswered call and a refused one both count as failures. They are not fatal, so the test
    // goes on with whatever value came back.
    EXPECT_TRUE(a.answered && a.ok) << agent << " " << command << " " << args.dump() << ": "
                                    << a.error.dump();
    return a.value;
  }

  // The error text of a call that must fail.
  std::string failure(const std::string& agent, const std::string& command,
                      json args = json::object()) {
    auto a = pages_.invoke(agent, command, args);
    // Checked apart from the refusal, so that a page which did not answer at all can't pass for
    // one that was refused.
    EXPECT_TRUE(a.answered) << command;
    EXPECT_FALSE(a.ok) << agent << " " << command << " " << args.dump() << " gave " << a.value.dump();
    return a.error_text();
  }

  // Asks until the answer is `want` (window states follow the window manager a little later).
  bool eventually(const std::string& agent, const std::string& command, const json& want,
                  json args = json::object(), std::chrono::milliseconds timeout = 10s) {
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    auto end = std::chrono::steady_clock::now() + timeout;
    json last;
    do {
      auto a = pages_.invoke(agent, command, args);
      // Keeps the last answer, value or error, for the failure message. A refused call does not
      // end the wait; it is asked again.
      last = a.ok ? a.value : a.error;
      if (a.ok && a.value == want) return true;
      // The pause stands before the time check, so the command is asked at least once, even with a
      // timeout of zero.
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    ADD_FAILURE() << command << " stayed " << last.dump() << ", wanted " << want.dump();
    return false;
  }

  // Has to stay above `pages_`, which is built from it: members are made in this order and
  // destroyed in the reverse one.
  tolve::test::FakePlatform platform_{e2e::platform_options()};
  e2e::Pages pages_{platform_};
};

// ---- app, window, webview, path --------------------------------------------------------------

class ShellSets : public SetsCase {};

TEST_F(ShellSets, AppAnswers) {
  auto shell = start_main();
  const std::pair<const char*, json> cases[] = {
      {"version", "1.0.0"},
      {"name", "Tolve-pellory"},
      {"identifier", kId},
      {"toolkit_version", std::string(tolve::framework::kFrameworkVersion)},
      {"bundle_type", nullptr},  // a program run from the build tree
      {"supports_multiple_windows", true},
  };
  for (const auto& [command, want] : cases)
    EXPECT_EQ(ok("main", std::string("plugin:app|") + command), want) << command;
  // Both listener commands answer null on success. The handler number is just an example, and the
  // same one is used to remove the listener.
  EXPECT_TRUE(ok("main", "plugin:app|register_listener", {{"event", "ready"}, {"handler", 9}}).is_null());
  EXPECT_TRUE(ok("main", "plugin:app|remove_listener", {{"event", "ready"}, {"handler", 9}}).is_null());
  // Leaves out the handler. The message has to name the missing key and the full command with its
  // family.
  EXPECT_EQ(failure("main", "plugin:app|register_listener", {{"event", "ready"}}),
            "invalid args `handler` for command `plugin:app|register_listener`: command "
            "plugin:app|register_listener missing required key handler");
}

// The order matters. The sizes are measured while the window is maximized, the toggle then leaves
// that state and comes back to it, and the inspector is tried last.
TEST_F(ShellSets, MainWindowStateMonitorsAndTheMaximizeToggle) {
  auto shell = start_main();
  const std::string w = "plugin:window|";
  EXPECT_EQ(ok("main", w + "title"), "Pellory");
  EXPECT_EQ(ok("main", w + "get_all_windows"), json({"main"}));
  // The shell opens its main window maximized, and the window manager may need a moment for it.
  // The measurements below rest on that state, so the test stops if it is not reached.
  ASSERT_TRUE(eventually("main", w + "is_maximized", true));

  // The content area is the page's viewport in physical pixels.
  json viewport = pages_.eval("main", "return {w: innerWidth, h: innerHeight, dpr: devicePixelRatio};").value;
  json scale = ok("main", w + "scale_factor");
  EXPECT_EQ(scale, viewport["dpr"]);
  const double dpr = viewport["dpr"].get<double>();
  json inner = ok("main", w + "inner_size");
  // The page measures in CSS pixels and the command answers in physical ones. At a ratio of 1.5 a
  // viewport 1000 wide has to give 1500.
  EXPECT_EQ(inner, json({{"width", std::lround(viewport["w"].get<double>() * dpr)},
                         {"height", std::lround(viewport["h"].get<double>() * dpr)}}));
  EXPECT_EQ(ok("main", "plugin:webview|webview_size"), inner);
  // The position is counted from the window's content area and not from the screen. Together with
  // the equal size this says that the web view fills the window.
  EXPECT_EQ(ok("main", "plugin:webview|webview_position"), json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(ok("main", "plugin:webview|get_all_webviews"),
            json::array({{{"label", "main"}, {"window_label", "main"}}}));

  json monitors = ok("main", w + "available_monitors");
  // Fatal, since the next lines take the first monitor of the list.
  ASSERT_EQ(monitors.size(), 1u) << monitors.dump();
  const json& m = monitors[0];
  EXPECT_EQ(m["position"], json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(m["size"], json({{"width", 1920}, {"height", 1080}}));  // the test display
  EXPECT_EQ(m["scale_factor"], scale);
  // A panel may take some of the height, so the work area has an upper limit here and no exact
  // value.
  EXPECT_LE(m["work_area"]["size"]["height"].get<int>(), 1080);
  EXPECT_EQ(ok("main", w + "current_monitor"), m);
  EXPECT_EQ(ok("main", w + "primary_monitor"), m);
  // The left edge belongs to a monitor and the right edge does not: on a display 1920 wide, x =
  // 1919.5 is inside and x = 1920 finds no monitor, which is answered with null.
  EXPECT_EQ(ok("main", w + "monitor_from_point", {{"x", 1919.5}, {"y", 20}}), m);
  EXPECT_TRUE(ok("main", w + "monitor_from_point", {{"x", 1920}, {"y", 20}}).is_null());

  // Maximized: the frame fills the work area, the content area lies inside the frame.
  json outer = ok("main", w + "outer_size");
  json outer_at = ok("main", w + "outer_position");
  json inner_at = ok("main", w + "inner_position");
  EXPECT_GE(outer["width"].get<int>(), inner["width"].get<int>());
  EXPECT_GE(outer["height"].get<int>(), inner["height"].get<int>());
  EXPECT_GE(inner_at["x"].get<int>(), outer_at["x"].get<int>());
  EXPECT_GE(inner_at["y"].get<int>(), outer_at["y"].get<int>());
  // The two widths have to agree exactly. For the height there is just the comparison with the
  // content area above.
  EXPECT_EQ(outer["width"], m["work_area"]["size"]["width"]);

  const std::pair<const char*, bool> flags[] = {
      {"is_visible", true},      {"is_decorated", true},    {"is_resizable", true},
      {"is_maximizable", true},  {"is_minimizable", true},  {"is_closable", true},
      {"is_enabled", true},      {"is_fullscreen", false},  {"is_minimized", false},
      {"is_always_on_top", false},
  };
  for (const auto& [command, want] : flags) EXPECT_EQ(ok("main", w + command), want) << command;
  // Either value passes; only the type is checked, since the focus depends on the window manager.
  EXPECT_TRUE(ok("main", w + "is_focused").is_boolean());
  EXPECT_EQ(ok("main", w + "theme"), "light");
  json cursor = ok("main", w + "cursor_position");
  EXPECT_TRUE(cursor["x"].is_number_integer() && cursor["y"].is_number_integer()) << cursor.dump();
  // The table grants these two commands, so the call gets as far as the set itself and the set
  // refuses it. The error is therefore not the one about the ACL.
  EXPECT_EQ(failure("main", w + "activity_name"), "activity_name exists on mobile platforms only");
  EXPECT_EQ(failure("main", w + "scene_identifier"), "scene_identifier exists on mobile platforms only");

  // The toggle restores the window to the shell's normal size, and maximizes it again.
  EXPECT_TRUE(ok("main", w + "internal_toggle_maximize").is_null());
  // Fatal, because the normal size can't be measured and the second toggle would prove nothing if
  // the first one had no effect.
  ASSERT_TRUE(eventually("main", w + "is_maximized", false));
  // The normal size is 1280 x 800 in logical pixels, so it is multiplied by the page's ratio. The
  // new size may arrive after the state has changed, hence the wait.
  EXPECT_TRUE(eventually("main", w + "inner_size",
                         {{"width", std::lround(1280 * dpr)}, {"height", std::lround(800 * dpr)}}));
  EXPECT_TRUE(ok("main", w + "internal_toggle_maximize").is_null());
  EXPECT_TRUE(eventually("main", w + "is_maximized", true));

  // The inspector opens and closes; the shell goes on answering.
  EXPECT_TRUE(ok("main", "plugin:webview|internal_toggle_devtools").is_null());
  // The same command again, this time to close the inspector.
  EXPECT_TRUE(ok("main", "plugin:webview|internal_toggle_devtools").is_null());
  EXPECT_EQ(ok("main", w + "title"), "Pellory");
  EXPECT_TRUE(shell->running());
}

TEST_F(ShellSets, PathTextAndDirectories) {
  auto shell = start_main();
  const std::string p = "plugin:path|";
  struct Case {
    const char* command;
    json args;
    json want;
  };
  // The expected folders are built from the shell's home, which the harness chooses, so no path of
  // the machine is written into the table.
  const fs::path home = shell->home();
  // Joining drops empty parts and resolves "..", so a, b/../c and d.txt give a/c/d.txt, and an
  // empty list gives ".". Normalizing keeps a slash at the end. extname takes the last suffix
  // alone, .gz from c.tar.gz. A path given with a directory is appended and then normalized, so
  // sub/../x.txt ends up directly in the data folder. The logs lie under the data folder and not
  // in one of their own.
  const Case cases[] = {
      {"join", {{"paths", {"a", "", "b/../c", "d.txt"}}}, "a/c/d.txt"},
      {"join", {{"paths", json::array()}}, "."},
      {"normalize", {{"path", "/a//b/./../c/"}}, "/a/c/"},
      {"resolve", {{"paths", {"/x", "y", "../z"}}}, "/x/z"},
      {"dirname", {{"path", "/a/b/c.png"}}, "/a/b"},
      {"basename", {{"path", "/a/b/c.png"}, {"ext", ".png"}}, "c"},
      {"extname", {{"path", "/a/b/c.tar.gz"}}, ".gz"},
      {"is_absolute", {{"path", "rel/x"}}, false},
      {"resolve_directory", {{"directory", "home"}}, home.string()},
      {"resolve_directory", {{"directory", "app_config"}}, (home / "config" / kId).string()},
      {"resolve_directory", {{"directory", "app_data"}, {"path", "sub/../x.txt"}},
       (home / "data" / kId / "x.txt").string()},
      {"resolve_directory", {{"directory", "app_cache"}}, (home / "cache" / kId).string()},
      {"resolve_directory", {{"directory", "app_log"}}, (home / "data" / kId / "logs").string()},
      {"resolve_directory", {{"directory", "download"}}, (home / "Downloads").string()},
      {"resolve_directory", {{"directory", "font"}}, (home / "data" / "fonts").string()},
      {"resolve_directory", {{"directory", "resource"}}, e2e::shell_binary().parent_path().string()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok("main", p + c.command, c.args), c.want) << c.command << " " << c.args.dump();
  EXPECT_EQ(failure("main", p + "resolve_directory", {{"directory", "nowhere"}}), "unknown directory `nowhere`");
  // One wrong element spoils the whole list. The message names the argument and the type that was
  // found.
  EXPECT_EQ(failure("main", p + "join", {{"paths", {"a", 1}}}),
            "invalid args `paths` for command `plugin:path|join`: invalid type: integer, expected a string");
}

// ---- image and resources ---------------------------------------------------------------------

class ShellImages : public SetsCase {};

// Draws a 3 x 2 picture on a canvas and gives its PNG bytes (as a list), its pixels, and the
// answers of from_bytes (raw body), size and rgba for it.
const char* kCanvasRoundTrip = R"JS(
const c = document.createElement('canvas');
c.width = 3; c.height = 2;
const g = c.getContext('2d');
g.fillStyle = 'rgb(255,0,0)'; g.fillRect(0, 0, 1, 2);
g.fillStyle = 'rgb(0,0,255)'; g.fillRect(1, 0, 2, 2);
g.fillStyle = 'rgb(0,255,0)'; g.fillRect(2, 1, 1, 1);
const shell = window.__SHELL__.core;
const png = await (await new Promise(r => c.toBlob(r, 'image/png'))).arrayBuffer();
const jpeg = await (await new Promise(r => c.toBlob(r, 'image/jpeg'))).arrayBuffer();
const rid = await shell.invoke('plugin:image|from_bytes', png);
const jpegRid = await shell.invoke('plugin:image|from_bytes', new Uint8Array(jpeg));
return {
  png: Array.from(new Uint8Array(png)),
  pixels: Array.from(g.getImageData(0, 0, 3, 2).data),
  rid,
  size: await shell.invoke('plugin:image|size', {rid}),
  rgba: await shell.invoke('plugin:image|rgba', {rid}),
  jpegSize: await shell.invoke('plugin:image|size', {rid: jpegRid}),
};
)JS";

TEST_F(ShellImages, RoundTripsFromRgbaBytesAndFiles) {
  auto shell = start_main();
  const std::string i = "plugin:image|";
  // Two pixels, so 2 * 1 * 4 = 8 bytes. The values lie near both ends of the byte range, and the
  // alpha is neither 0 nor 255, so a change to any channel on the way would show.
  json rid = ok("main", i + "new", {{"rgba", {1, 2, 3, 4, 250, 251, 252, 253}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid.is_number_unsigned()) << rid.dump();
  EXPECT_EQ(ok("main", i + "size", {{"rid", rid}}), json({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(ok("main", i + "rgba", {{"rid", rid}}), json({1, 2, 3, 4, 250, 251, 252, 253}));
  EXPECT_EQ(failure("main", i + "new", {{"rgba", {1, 2, 3, 4}}, {"width", 2}, {"height", 1}}),
            "plugin:image|new: rgba must hold width * height * 4 = 8 bytes (it holds 4)");
  // The list is empty as well, yet the answer is about the width. The size limit therefore has to
  // be tested before the number of bytes.
  EXPECT_EQ(failure("main", i + "new", {{"rgba", json::array()}, {"width", 9000}, {"height", 1}}),
            "plugin:image|new: an image may be at most 8192 pixels wide and high (this one is 9000 x 1)");

  // Covers what a list in JSON can't: the page sends the PNG as an ArrayBuffer and the JPEG as a
  // Uint8Array, both as a raw body.
  auto trip = pages_.eval("main", kCanvasRoundTrip);
  ASSERT_TRUE(trip.ok) << trip.error.dump();
  const json& t = trip.value;
  EXPECT_EQ(t["size"], json({{"width", 3}, {"height", 2}}));
  // PNG loses nothing and the drawing is opaque, so the decoded bytes must equal the canvas
  // pixels. JPEG changes colours, so for that one just the size is compared.
  EXPECT_EQ(t["rgba"], t["pixels"]);
  EXPECT_EQ(t["jpegSize"], json({{"width", 3}, {"height", 2}}));
  // A 24-bit BMP (no alpha channel, rows bottom-up in BGR): opaque RGBA comes out.
  const json bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,        // file header
                    40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,      // 2 x 1, 24 bits
                    0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0,
                    0, 0, 0, 0, 0, 0, 0, 0,
                    0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0};              // one padded row
  // The same command with the bytes as a list. The row holds 6 bytes of colour and 2 of padding;
  // the first three, 30 20 10 in hex, are blue, green and red and come out as 10 20 30 with alpha
  // 255.
  json from_bmp = ok("main", i + "from_bytes", {{"bytes", bmp}});
  EXPECT_EQ(ok("main", i + "rgba", {{"rid", from_bmp}}), json({0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}));
  json from_list = ok("main", i + "from_bytes", {{"bytes", t["png"]}});
  EXPECT_EQ(ok("main", i + "rgba", {{"rid", from_list}}), t["pixels"]);
  // The beginning of a GIF signature and nothing more. A known start is not enough; the picture
  // has to decode.
  EXPECT_EQ(failure("main", i + "from_bytes", {{"bytes", {'G', 'I', 'F', '8'}}}),
            "plugin:image|from_bytes: not an image of a supported format (PNG, JPEG, GIF, BMP)");

  // from_path reads images of the application's config folder only.
  const fs::path home = shell->home();
  const fs::path config = home / "config" / kId;
  const fs::path data = home / "data" / kId;
  // Created by the test, so that the files below can be written whether or not the shell has made
  // its folders yet.
  fs::create_directories(config);
  fs::create_directories(data);
  std::vector<char> png;
  for (const auto& b : t["png"]) png.push_back(char(b.get<int>()));
  // The same valid picture goes to all three places, so a refusal below can come from the place
  // alone and not from the contents.
  for (const fs::path& f : {config / "icon.png", data / "stored.png", home / "secret.png"})
    std::ofstream(f, std::ios::binary).write(png.data(), std::streamsize(png.size()));
  std::ofstream(config / "notes.png") << "not a picture";
  // The link lies inside the permitted folder and its target outside, so a check on the path's
  // text alone would let it through.
  fs::create_symlink(home / "secret.png", config / "link.png");

  json from_file = ok("main", i + "from_path", {{"path", (config / "icon.png").string()}});
  EXPECT_EQ(ok("main", i + "rgba", {{"rid", from_file}}), t["pixels"]);
  const std::string fp = "plugin:image|from_path: ";
  const std::string outside = " is outside the folders that images may be read from";
  // The link and the path with "../../" both begin inside the config folder and lead out of it to
  // the home folder. The data folder is refused although it belongs to the application too. The
  // errors repeat the path as it was asked for, not where it leads. notes.png passes the folder
  // check and fails in the decoder, which shows that the two checks are separate.
  const std::pair<std::string, std::string> refused[] = {
      {"/etc/passwd", fp + "/etc/passwd" + outside},
      {(config / "link.png").string(), fp + (config / "link.png").string() + outside},
      {(data / "stored.png").string(), fp + (data / "stored.png").string() + outside},
      {(config / "../../secret.png").string(), fp + (config / "../../secret.png").string() + outside},
      {(config / "notes.png").string(), fp + "not an image of a supported format (PNG, JPEG, GIF, BMP)"},
      {"icon.png", fp + "the path must be absolute: icon.png"},
  };
  for (const auto& [path, error] : refused)
    EXPECT_EQ(failure("main", i + "from_path", {{"path", path}}), error) << path;

  // resources|close makes the id unusable.
  EXPECT_TRUE(ok("main", "plugin:resources|close", {{"rid", from_file}}).is_null());
  const std::string gone = "resource id " + from_file.dump() + " is not valid";
  EXPECT_EQ(failure("main", i + "size", {{"rid", from_file}}), "plugin:image|size: " + gone);
  EXPECT_EQ(failure("main", i + "rgba", {{"rid", from_file}}), "plugin:image|rgba: " + gone);
  // Closing a second time is an error with the same text and not a silent success.
  EXPECT_EQ(failure("main", "plugin:resources|close", {{"rid", from_file}}), "plugin:resources|close: " + gone);
}

TEST_F(ShellImages, IdsBelongToTheWebViewThatMadeThem) {
  auto shell = start_main();
  ASSERT_NO_FATAL_FAILURE(open_window("battle", "tolve-battle-1"));
  json rid = ok("main", "plugin:image|new", {{"rgba", {9, 9, 9, 9}}, {"width", 1}, {"height", 1}});
  json theirs = ok("battle", "plugin:image|new", {{"rgba", {7, 7, 7, 7}}, {"width", 1}, {"height", 1}});
  // The two ids have to differ for the rest to mean anything. If both were equal, the other window
  // would find its own picture under that number, and the refusals below could not be expected.
  EXPECT_NE(rid, theirs);
  const std::string mine = "resource id " + rid.dump() + " is not valid";
  EXPECT_EQ(failure("battle", "plugin:image|rgba", {{"rid", rid}}), "plugin:image|rgba: " + mine);
  // Closing is refused as well as reading, in the same words as for an id that does not exist, so
  // the answer does not tell that another web view owns it.
  EXPECT_EQ(failure("battle", "plugin:resources|close", {{"rid", rid}}), "plugin:resources|close: " + mine);
  EXPECT_EQ(failure("main", "plugin:image|size", {{"rid", theirs}}),
            "plugin:image|size: resource id " + theirs.dump() + " is not valid");
  // Read again after the refused calls: the attempt to close it from the other window left the
  // picture in place.
  EXPECT_EQ(ok("main", "plugin:image|rgba", {{"rid", rid}}), json({9, 9, 9, 9}));
  EXPECT_EQ(ok("battle", "plugin:image|rgba", {{"rid", theirs}}), json({7, 7, 7, 7}));
}

// ---- what the table refuses ------------------------------------------------------------------

class ShellSetRefusals : public SetsCase {};

TEST_F(ShellSetRefusals, WindowsOriginsAndCommandsOutsideTheTable) {
  auto shell = start_main();
  ASSERT_NO_FATAL_FAILURE(open_window("battle", "tolve-battle-1"));
  // tolve-game matches none of the patterns main, tolve-battle-* and private-*, so this is the
  // window without grants in the lines below.
  ASSERT_NO_FATAL_FAILURE(open_window("game", std::nullopt));  // the default label tolve-game

  // A window whose label the table does not grant can call none of the sets.
  for (const char* command : {"plugin:window|title", "plugin:window|internal_toggle_maximize",
                              "plugin:webview|webview_size", "plugin:app|version", "plugin:path|join",
                              "plugin:image|new", "plugin:resources|close"})
    EXPECT_EQ(failure("game", command), "Command " + std::string(command) + " not allowed by ACL");

  // The main window may name a granted window, not one that could not make the call itself.
  EXPECT_EQ(ok("main", "plugin:window|title", {{"label", "tolve-battle-1"}}), "battle");
  // Works in the other direction too. The same call from the same window is refused further down,
  // once a foreign page is loaded there.
  EXPECT_EQ(ok("battle", "plugin:window|title", {{"label", "main"}}), "Pellory");
  // The label exists but has no grant, which gives a different error from a label that no window
  // has. Naming it as a target would otherwise reach a window that the table leaves out.
  EXPECT_EQ(failure("main", "plugin:window|title", {{"label", "tolve-game"}}),
            "window `tolve-game` is not open to this call");
  EXPECT_EQ(failure("main", "plugin:window|internal_toggle_maximize", {{"label", "tolve-game"}}),
            "window `tolve-game` is not open to this call");
  EXPECT_EQ(failure("main", "plugin:window|title", {{"label", "nope"}}), "no window labelled `nope`");
  // The list still holds all three windows. Being closed to a call does not hide a window's label.
  EXPECT_EQ(ok("main", "plugin:window|get_all_windows").size(), 3u);

  // Commands outside the default sets are refused; admitted menu and tray keys find no set.
  for (const char* command : {"plugin:window|set_title", "plugin:window|close", "plugin:webview|set_webview_size",
                              "plugin:app|app_hide", "plugin:webview|create_webview_window"})
    EXPECT_EQ(failure("main", command), "Command " + std::string(command) + " not allowed by ACL");
  // The two texts tell the layers apart: "not allowed by ACL" comes from the table, and "not
  // found" means that the table admitted the key but no set answers it.
  for (const char* command : {"plugin:menu|new", "plugin:menu|append", "plugin:tray|new"})
    EXPECT_EQ(failure("main", command), "Command " + std::string(command) + " not found");

  // A page of a foreign host in a granted window is refused too.
  const long mark = pages_.last_seq();
  // Queued and not invoked, because the page leaves while it runs the script and no answer is
  // waited for. The window keeps its granted label and just the origin of its page changes.
  pages_.queue("battle", {{"eval", "location.href = '" + e2e::agent_address("evil", {}, "evil.test") + "';"}});
  ASSERT_TRUE(pages_.wait_load("evil", 30s, mark));
  // plugin:window|title succeeded from this window before, so the origin is what makes the
  // difference now.
  for (const char* command : {"plugin:window|title", "plugin:path|resolve_directory", "plugin:image|from_path"})
    EXPECT_EQ(failure("evil", command), "Command " + std::string(command) + " not allowed by ACL");
  // A refusal must not bring the shell down.
  EXPECT_TRUE(shell->running());
}

}  // namespace
