// The generated configuration against the rules it must follow: the command table's keys,
// order and entries, the manifests' identifiers and orders, the identity values, the window
// icon and the embedded local page.
#include <gtest/gtest.h>

#include <brotli/decode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app_config/app_config.h"
#include "tolve/build_config.h"

namespace {

using tolve::app_config::get;

// Opens in binary mode so that no newline translation changes the bytes, which matters for the
// icon as much as for the page. A file that can't be opened is recorded as a non-fatal failure
// with its path, and an empty string comes back, so the caller's own comparisons still run.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Turns views into owned strings, because a span of string views has no equality with the string
// vectors that the tests write out. Order and duplicates are kept, so a comparison on the result
// checks those as well.
std::vector<std::string> texts(std::span<const std::string_view> list) {
  return {list.begin(), list.end()};
}

// An origin setting as the capability names it: scheme and host, any port left out.
std::string scheme_and_host(std::string_view origin) {
  std::size_t colon = origin.find(':', origin.find("://") + 3);
  return std::string(origin.substr(0, colon));
}

// Permission identifiers spell a command with dashes where the command itself has underscores:
// tolve_window_ctl becomes tolve-window-ctl. The allow- or deny- prefix is added by the caller.
std::string dashes(std::string_view command) {
  std::string s(command);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// The commands that pages may call, by group: the shell's own, and the default-set commands of
// each built-in family.
const std::vector<std::string> kOwnCommands = {
    "kelvo_devtools", "kelvo_private_window", "kelvo_set_options", "tolve_app_ready",
    "tolve_gate_open", "tolve_gate_show", "tolve_open_app_window", "tolve_open_window",
    "tolve_signin_forget", "tolve_signin_forget_here", "tolve_signin_mint", "tolve_signin_share",
    "tolve_signin_state", "tolve_update_begin", "tolve_update_chunk", "tolve_update_install",
    "tolve_window_ctl", "tts_available", "tts_speak", "tts_stop"};

// The family name and a command are joined into a key by the first test, so a command is written
// here without its family. The nine lists hold 8, 4, 5, 22, 8, 1, 12, 4 and 28 names, 92 together;
// with the 20 commands above that makes the 112 keys of the table.
const std::vector<std::pair<std::string, std::vector<std::string>>> kGrantedFamilies = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "toolkit_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
              "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
              "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
              "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
};

// The keys are taken in the order the table holds them and are not sorted here. One comparison
// with the sorted expectation therefore finds a missing key, an extra one, a duplicate and a wrong
// order.
TEST(CommandTable, HoldsExactlyTheGrantedKeysInByteOrder) {
  const auto& table = get().capabilities;
  std::vector<std::string> keys;
  for (const auto& g : table.allowed) keys.emplace_back(g.key);

  std::vector<std::string> expected = kOwnCommands;
  for (const auto& [family, commands] : kGrantedFamilies) {
    // Builds the key as the table spells it, for example "plugin:event|emit_to". The shell's own
    // commands have neither prefix nor bar.
    for (const auto& c : commands) expected.push_back("plugin:" + family + "|" + c);
  }
  // Checks the lists of this test before the table is compared with them. A grant that is added or
  // taken away needs its list, this number and the constant at the end of the test changed
  // together.
  ASSERT_EQ(expected.size(), 112u);
  // Byte order: compare as unsigned bytes, each key once.
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    // Plain char may be signed, so the casts fix the order whatever the platform. A key that is
    // the beginning of another comes first: tolve_signin_forget stands before
    // tolve_signin_forget_here. The kelvo_ keys lead, the plugin: keys follow, then tolve_ and
    // tts_.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
  });
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(table.denied.empty());
  // The constant is declared apart from the table, so it is checked on its own against the same
  // number.
  EXPECT_EQ(tolve::app_config::kAllowedKeyCount, 112u);
}

// A granted key yields an entry and anything else a null pointer, which is how a caller tells the
// two apart.
TEST(CommandTable, LookupAdmitsGrantedKeysOnly) {
  for (const char* key : {"kelvo_devtools", "tolve_signin_state", "plugin:window|title",
                          "plugin:webview|internal_toggle_devtools", "plugin:app|toolkit_version"}) {
    EXPECT_NE(tolve::app_config::find_allowed(key), nullptr) << key;
  }
  // These are near misses: commands of known families that are not granted, the beginning of
  // several granted keys (tolve_signin), a family without a command, and a command without its
  // family. They fail unless the lookup compares the whole key.
  for (const char* key : {"plugin:window|set_title", "plugin:window|close", "plugin:webview|print",
                          "plugin:app|app_show", "tolve_signin", "plugin:window|", "title", ""}) {
    EXPECT_EQ(tolve::app_config::find_allowed(key), nullptr) << key;
  }
}

TEST(CommandTable, EveryKeyHasTheFourEntriesInOrder) {
  // Label patterns, compared as a list, so their order counts too. A window that opens under a
  // label outside these three, such as tolve-game, gets nothing from the table.
  const std::vector<std::string> windows = {"main", "tolve-battle-*", "private-*"};
  const std::vector<std::pair<bool, std::string>> contexts = {
      {true, ""},
      {false, scheme_and_host(tolve::build::kPlatformOrigin)},
      {false, scheme_and_host(tolve::build::kSecondOrigin)},
      {false, "https://*." + std::string(tolve::build::kMakerDomain)},
  };
  std::size_t entries = 0;
  for (const auto& g : get().capabilities.allowed) {
    // Stops the test before the loop indexes four entries that may not be there.
    ASSERT_EQ(g.entries.size(), 4u) << g.key;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& e = g.entries[i];
      EXPECT_EQ(e.local, contexts[i].first) << g.key << " #" << i;
      EXPECT_EQ(e.origin, contexts[i].second) << g.key << " #" << i;
      EXPECT_EQ(texts(e.windows), windows) << g.key << " #" << i;
      EXPECT_TRUE(e.webviews.empty()) << g.key << " #" << i;
      ++entries;
    }
  }
  // 112 keys times 4 entries. The count also catches an empty table, for which the loops above
  // would check nothing and pass.
  EXPECT_EQ(entries, 448u);
}

// Three rules in one pass: the manifests come in a fixed order, their identifiers are sorted, and
// each identifier can be derived from the one command it allows or denies.
TEST(Manifests, KeysPermissionsAndNamingRule) {
  const auto manifests = get().manifests;
  std::vector<std::string> keys;
  for (const auto& m : manifests) keys.emplace_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image",
                                             "core:menu", "core:path", "core:resources", "core:tray",
                                             "core:webview", "core:window"}));
  std::size_t total = 0;
  for (const auto& m : manifests) {
    total += m.permissions.size();
    // Identifiers in byte order, hence every allow- before every deny-.
    bool seen_deny = false;
    for (std::size_t i = 0; i < m.permissions.size(); ++i) {
      const auto& p = m.permissions[i];
      if (i > 0) {
        // Strictly less, so a repeated identifier fails as well as a misplaced one. The first
        // permission has no predecessor and is skipped.
        EXPECT_LT(m.permissions[i - 1].identifier, p.identifier) << m.key;
      }
      bool allow = p.identifier.starts_with("allow-");
      // Whatever lacks the allow- prefix counts as a deny here; the comparison at the end of the
      // loop then insists that it really starts with deny-.
      if (!allow) seen_deny = true;
      EXPECT_FALSE(allow && seen_deny) << m.key << ": " << p.identifier;
      // Exactly one command, allowed or denied, named by the identifier.
      ASSERT_EQ(p.allowed.size() + p.denied.size(), 1u) << p.identifier;
      auto command = allow ? p.allowed[0] : p.denied[0];
      // The command has to sit in the list that its prefix promises, and the other list has to be
      // empty.
      EXPECT_EQ(allow ? p.denied.size() : p.allowed.size(), 0u) << p.identifier;
      // Rebuilds the identifier from the command: a denied set_title must be called
      // deny-set-title. Two commands that differ only by dash and underscore would collide under
      // this rule.
      EXPECT_EQ(p.identifier, (allow ? "allow-" : "deny-") + dashes(command));
    }
  }
  // Counts both prefixes. Taking one command out of a permissions file lowers the sum by two, to
  // 364, as the generator test shows.
  EXPECT_EQ(total, 366u);

  const auto* own = tolve::app_config::find_manifest("__app-acl__");
  ASSERT_NE(own, nullptr);
  // The shell's own manifest offers no default set, unlike the ten core manifests, so its
  // permissions have to be granted one by one.
  EXPECT_FALSE(own->default_set.has_value());
  // A name with three underscores, which shows that each of them becomes a dash and not just the
  // first.
  auto it = std::find_if(own->permissions.begin(), own->permissions.end(),
                         [](const auto& p) { return p.identifier == "allow-tolve-signin-forget-here"; });
  ASSERT_NE(it, own->permissions.end());
  EXPECT_EQ(texts(it->allowed), std::vector<std::string>{"tolve_signin_forget_here"});
}

TEST(Manifests, DefaultSetsInTheirOrder) {
  struct Case {
    const char* manifest;
    // The full size of the set. It is kept apart because `first` may list just the leading
    // members, as for core:menu with 4 of 22.
    std::size_t members;
    std::vector<std::string> first;  // the set's leading members, in order
  };
  const std::vector<Case> cases = {
      {"core", 9, {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                   "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                   "core:tray:default"}},
      {"core:app", 8, {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
                       "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                       "allow-supports-multiple-windows"}},
      {"core:event", 4, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", 5, {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu", 22, {"allow-new", "allow-append", "allow-prepend", "allow-insert"}},
      {"core:path", 8, {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join"}},
      {"core:resources", 1, {"allow-close"}},
      {"core:tray", 12, {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon"}},
      {"core:webview", 4, {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                           "allow-internal-toggle-devtools"}},
      {"core:window", 28, {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position"}},
  };
  // Collects over all the cases below, so that the families can be compared with the command table
  // as a whole.
  std::set<std::string> granted_builtins;
  for (const auto& c : cases) {
    const auto* m = tolve::app_config::find_manifest(c.manifest);
    ASSERT_NE(m, nullptr) << c.manifest;
    ASSERT_TRUE(m->default_set.has_value()) << c.manifest;
    EXPECT_EQ(m->default_set->identifier, "default");
    EXPECT_EQ(m->default_set->description, "");
    auto members = texts(m->default_set->members);
    // Fatal, because the next line steps `first.size()` members into the list, and no case lists
    // more names than its own count.
    ASSERT_EQ(members.size(), c.members) << c.manifest;
    EXPECT_EQ(std::vector<std::string>(members.begin(), members.begin() + c.first.size()), c.first)
        << c.manifest;
    // The members of core are the default sets of the other manifests, such as core:path:default.
    // They are no permissions of core itself, so the search below would not find them.
    if (std::string_view(c.manifest) == "core") continue;
    // Each member is an allow- permission of its own manifest; together they are the
    // family's granted commands.
    for (const auto& id : members) {
      auto p = std::find_if(m->permissions.begin(), m->permissions.end(),
                            [&](const auto& x) { return x.identifier == id; });
      ASSERT_NE(p, m->permissions.end()) << id;
      ASSERT_EQ(p->allowed.size(), 1u) << id;
      // Dropping the five characters of "core:" leaves the family, so allow-new in core:tray
      // becomes plugin:tray|new, the spelling of the command table.
      granted_builtins.insert("plugin:" + std::string(m->key.substr(5)) + "|" + std::string(p->allowed[0]));
    }
  }
  std::set<std::string> table_builtins;
  for (const auto& g : get().capabilities.allowed) {
    // The shell's own commands have no plugin: prefix and come from a manifest without a default
    // set, so they stay out of this comparison.
    if (g.key.starts_with("plugin:")) table_builtins.emplace(g.key);
  }
  // Works in both directions: a default member missing from the table fails, and so does a
  // built-in key in the table that no default set contains.
  EXPECT_EQ(granted_builtins, table_builtins);
}

TEST(Identity, ValuesAndPackageInformation) {
  const auto& c = get();
  EXPECT_EQ(c.identity.product_name, "Tolve-pellory");
  // An absent value, which is not the same as an empty text. The main program file and the content
  // security policy are tested in the same way.
  EXPECT_FALSE(c.identity.publisher.has_value());
  EXPECT_EQ(c.identity.identifier, "io.tolve.desktop.pellory");
  EXPECT_EQ(c.identity.version, "1.0.0");
  EXPECT_FALSE(c.identity.main_program_file.has_value());
  EXPECT_EQ(c.package.name, "Tolve-pellory");
  EXPECT_EQ(c.package.version.major, 1u);
  EXPECT_EQ(c.package.version.minor, 0u);
  EXPECT_EQ(c.package.version.patch, 0u);
  EXPECT_TRUE(c.package.version.pre_release.empty() && c.package.version.build_metadata.empty());
  EXPECT_EQ(texts(c.package.authors), std::vector<std::string>{"Tolve"});
  // The escapes are the UTF-8 bytes of an em dash, so the test does not depend on the encoding of
  // this source file. The space behind the last one matters, since a hex escape goes on for as
  // long as hex digits follow.
  EXPECT_EQ(c.package.description, "Tolve desktop standalone \xE2\x80\x94 pellory");
  EXPECT_EQ(c.package.code_name, "tolve_pellory");
  EXPECT_EQ(c.settings.build.frontend_folder, "../dist-stub");
  EXPECT_TRUE(c.settings.application.global_page_object);
  EXPECT_FALSE(c.settings.security.content_security_policy.has_value());
  EXPECT_TRUE(c.settings.security.enabled_capabilities.empty());
  EXPECT_EQ(texts(c.settings.packaging.icons),
            (std::vector<std::string>{"../desktop-icons/32x32.png", "../desktop-icons/128x128.png",
                                      "../desktop-icons/128x128@2x.png", "../desktop-icons/icon.png",
                                      "../desktop-icons/icon.ico"}));
}

// Reads the first image of the ICO file as a 32-bit bitmap, independently of the build tool.
std::vector<std::uint8_t> first_ico_image_rgba(const std::string& ico) {
  // at() throws past the end, so a short or unreadable file fails the test instead of giving stray
  // bytes.
  auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(ico.at(i)); };
  // Little-endian, lowest byte first. The top byte is widened to unsigned before the shift,
  // because a value of 128 or more would otherwise reach the sign bit of an int.
  auto u32 = [&](std::size_t i) { return u8(i) | u8(i + 1) << 8 | u8(i + 2) << 16 | std::uint32_t(u8(i + 3)) << 24; };
  EXPECT_EQ(u8(6), 16);  // first directory entry: 16 x 16
  EXPECT_EQ(u8(7), 16);
  // A directory entry starts behind the 6-byte file header and keeps the image's offset in its
  // bytes 12 to 15, here bytes 18 to 21 of the file.
  std::size_t offset = u32(6 + 12);
  // The bitmap header begins with its own size, so adding that value leads to the pixels. This
  // holds for 32-bit images, which bring no colour table.
  std::size_t pixels = offset + u32(offset);  // after the BITMAPINFOHEADER
  std::vector<std::uint8_t> rgba(16 * 16 * 4);
  for (std::size_t y = 0; y < 16; ++y) {
    for (std::size_t x = 0; x < 16; ++x) {
      // The file stores the lowest row first. Row 0 of the result is therefore read from stored
      // row 15, which starts at pixel 240, or byte 960 of the pixel data.
      std::size_t src = pixels + ((15 - y) * 16 + x) * 4;  // bottom-up BGRA
      std::size_t dst = (y * 16 + x) * 4;
      rgba[dst] = u8(src + 2);
      rgba[dst + 1] = u8(src + 1);
      rgba[dst + 2] = u8(src);
      rgba[dst + 3] = u8(src + 3);
    }
  }
  return rgba;
}

TEST(WindowIcon, IsTheFirstImageOfTheIcoFile) {
  const auto& icon = get().window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  // 16 * 16 * 4 bytes. The assertion is fatal because the alpha loop below runs to 1024 without
  // looking at the size again.
  ASSERT_EQ(icon.rgba.size(), 1024u);
  auto expected = first_ico_image_rgba(read_file(TOLVE_SOURCE_DIR "/desktop-icons/icon.ico"));
  // Given both ends of both ranges, std::equal compares the lengths too.
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), expected.begin(), expected.end()));
  // Not a blank image: the artwork has opaque and transparent pixels.
  int opaque = 0, clear = 0;
  // Starts at the first alpha byte and goes from pixel to pixel, which makes 256 values. Partly
  // transparent pixels count for neither side.
  for (std::size_t i = 3; i < 1024; i += 4) {
    opaque += icon.rgba[i] == 255;
    clear += icon.rgba[i] == 0;
  }
  EXPECT_GT(opaque, 100);
  EXPECT_GT(clear, 0);
}

TEST(Assets, TheLocalPageDecompressesToThePlaceholder) {
  ASSERT_EQ(get().assets.size(), 1u);
  const auto* page = tolve::app_config::find_asset("/index.html");
  ASSERT_NE(page, nullptr);
  // The lookup takes the exact path with its leading slash. Neither the folder nor the bare file
  // name is mapped to the page.
  EXPECT_EQ(tolve::app_config::find_asset("/"), nullptr);
  EXPECT_EQ(tolve::app_config::find_asset("index.html"), nullptr);

  std::string html = read_file(TOLVE_SOURCE_DIR "/dist-stub/index.html");
  EXPECT_EQ(html.size(), 472u);
  EXPECT_EQ(page->decompressed_size, html.size());
  EXPECT_LT(page->brotli.size(), html.size());
  // Sixteen spare bytes let a page that is slightly longer than declared still decompress, so that
  // the difference shows up in the comparison with the file and not as a decoder error.
  std::string out(page->decompressed_size + 16, '\0');
  std::size_t size = out.size();
  // `size` goes in as the room in `out` and comes back as the number of bytes written, which the
  // resize below then uses to drop the spare bytes.
  ASSERT_EQ(BrotliDecoderDecompress(page->brotli.size(), page->brotli.data(), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(size);
  EXPECT_EQ(out, html);
  EXPECT_TRUE(out.starts_with("<!DOCTYPE html>\n<!--"));
  EXPECT_NE(out.find("<html><body></body></html>"), std::string::npos);
  EXPECT_EQ(out.find("<script"), std::string::npos);
}

}  // namespace
