/*
 * Reads the configuration files, checks them against each other and builds the model that the C++
 * output is written from. The load function drives it: the application file, the permission
 * manifests, the capabilities that refer to them, the front-end files and the icon, and at the end
 * the expected counts. Capabilities are resolved into two tables, allowed and denied, that map a
 * command key to the contexts and windows it applies to. The internal helpers throw on a problem
 * and load turns that into an error value, so the first problem ends the run.
 */
#include "model.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <brotli/encode.h>

#include "ico.h"
#include "shell_core/commands.h"
#include "tolve/text.h"

#include "url/origin_pattern.h"

namespace config_gen {

namespace fs = std::filesystem;

namespace {

// Loading is one long run of checks; a failed check unwinds to `load`, which turns it into an
// error value.
struct Failure {
  std::string message;
};
// Being noreturn matters to the callers: some end a value-returning function with it, and `grant`
// relies on it after a null check, where going on would dereference the pointer.
[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

// Bridges two error styles: a failed Result becomes a Failure, and a good one gives up its value
// by move, so the loading code reads as straight steps.
template <typename T>
T take(tolve::Result<T> r) {
  if (!r) fail(r.error());
  return std::move(r).value();
}
void take(tolve::Result<void> r) {
  if (!r) fail(r.error());
}

// The reference points into `obj`, so the document has to outlive it. A key whose value is null
// counts as present; accepting null is up to the caller.
const Json& member(const Json& obj, const char* key, const std::string& where) {
  if (!obj.is_object() || !obj.contains(key)) fail(where + ": missing \"" + key + "\"");
  return obj.at(key);
}
std::string str(const Json& obj, const char* key, const std::string& where) {
  const Json& v = member(obj, key, where);
  if (!v.is_string()) fail(where + ": \"" + key + "\" must be a string");
  return v.get<std::string>();
}
// Null is the written form of "no value"; leaving the key out is still an error.
std::optional<std::string> opt_str(const Json& obj, const char* key, const std::string& where) {
  const Json& v = member(obj, key, where);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) fail(where + ": \"" + key + "\" must be a string or null");
  return v.get<std::string>();
}
bool flag(const Json& obj, const char* key, const std::string& where) {
  const Json& v = member(obj, key, where);
  if (!v.is_boolean()) fail(where + ": \"" + key + "\" must be true or false");
  return v.get<bool>();
}
std::vector<std::string> strings(const Json& obj, const char* key, const std::string& where) {
  const Json& v = member(obj, key, where);
  if (!v.is_array()) fail(where + ": \"" + key + "\" must be a list");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) fail(where + ": \"" + key + "\" must hold texts only");
    out.push_back(item.get<std::string>());
  }
  return out;
}
std::uint64_t count(const Json& obj, const char* key, const std::string& where) {
  const Json& v = member(obj, key, where);
  // A negative number, or one written as 3.0, is not an unsigned integer to the JSON library and
  // is refused rather than converted.
  if (!v.is_number_unsigned()) fail(where + ": \"" + key + "\" must be a count");
  return v.get<std::uint64_t>();
}
void keys(const Json& obj, std::initializer_list<std::string_view> allowed, const std::string& where) {
  take(only_keys(obj, allowed, where));
}
void empty_list(const Json& obj, const char* key, const std::string& where, const char* why) {
  if (!strings(obj, key, where).empty()) fail(where + ": \"" + key + "\" must be empty: " + why);
}

// Hyphens are refused, and `permission_id` depends on that: it turns '_' into '-', so read_file
// and read-file would both become allow-read-file.
bool is_command_name(const std::string& s) {
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Only the set of characters is checked; '*' may stand anywhere and more than once.
bool is_label_pattern(const std::string& s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '*';
  });
}

// ---- app.json ----

App load_app(const Json& j, const std::string& where) {
  App a;
  // A section is first checked for unknown keys and then read key by key with readers that demand
  // presence. Together they make a misspelt key fail instead of being ignored.
  keys(j, {"identity", "build", "application", "security", "packaging", "package", "plugins"}, where);

  const std::string wi = where + ": identity";
  const Json& id = member(j, "identity", where);
  keys(id, {"product_name", "main_program_file", "version", "identifier", "publisher"}, wi);
  a.product_name = str(id, "product_name", wi);
  a.main_program_file = opt_str(id, "main_program_file", wi);
  a.version = str(id, "version", wi);
  a.identifier = str(id, "identifier", wi);
  a.publisher = opt_str(id, "publisher", wi);
  if (a.product_name.empty() || a.identifier.empty()) fail(wi + ": empty product name or identifier");
  // A malformed version stops the run here; the text is kept beside the parsed numbers.
  a.parsed_version = take(parse_semver(a.version));

  const std::string wb = where + ": build";
  const Json& b = member(j, "build", where);
  keys(b, {"frontend_folder"}, wb);
  a.frontend_folder = str(b, "frontend_folder", wb);

  const std::string wa = where + ": application";
  const Json& ap = member(j, "application", where);
  keys(ap, {"declared_windows", "global_page_object", "tray_icon", "macos_private_interfaces",
            "gtk_application_id"}, wa);
  // Nothing from this list is copied into the result, so a non-empty one is refused instead of
  // being dropped silently. The same holds for the response headers and the plugins below.
  empty_list(ap, "declared_windows", wa, "the shell creates every window in its own code");
  if (!member(ap, "tray_icon", wa).is_null()) fail(wa + ": \"tray_icon\" must be null");
  a.global_page_object = flag(ap, "global_page_object", wa);
  a.macos_private_interfaces = flag(ap, "macos_private_interfaces", wa);
  a.gtk_application_id = flag(ap, "gtk_application_id", wa);

  const std::string ws = where + ": security";
  const Json& s = member(j, "security", where);
  keys(s, {"content_security_policy", "development_content_security_policy", "freeze_prototype",
           "disable_policy_rewriting", "asset_protocol", "ipc_pattern", "enabled_capabilities",
           "response_headers"}, ws);
  a.csp = opt_str(s, "content_security_policy", ws);
  a.development_csp = opt_str(s, "development_content_security_policy", ws);
  a.freeze_prototype = flag(s, "freeze_prototype", ws);
  a.disable_policy_rewriting = flag(s, "disable_policy_rewriting", ws);
  const Json& asset = member(s, "asset_protocol", ws);
  keys(asset, {"enabled", "allowed_paths"}, ws + ".asset_protocol");
  a.asset_protocol_enabled = flag(asset, "enabled", ws + ".asset_protocol");
  a.asset_protocol_allowed_paths = strings(asset, "allowed_paths", ws + ".asset_protocol");
  if (str(s, "ipc_pattern", ws) != "direct") fail(ws + ": the only IPC pattern is \"direct\"");
  a.enabled_capabilities = strings(s, "enabled_capabilities", ws);
  const Json& headers = member(s, "response_headers", ws);
  if (!headers.is_object() || !headers.empty()) fail(ws + ": \"response_headers\" must be {}");

  const std::string wp = where + ": packaging";
  const Json& p = member(j, "packaging", where);
  keys(p, {"active", "targets", "icons", "windows", "linux"}, wp);
  a.packaging_active = flag(p, "active", wp);
  a.packaging_targets = str(p, "targets", wp);
  a.icons = strings(p, "icons", wp);
  const Json& win = member(p, "windows", wp);
  keys(win, {"web_view_runtime", "allow_downgrades"}, wp + ".windows");
  const Json& rt = member(win, "web_view_runtime", wp + ".windows");
  keys(rt, {"install", "silent"}, wp + ".windows.web_view_runtime");
  a.web_view_runtime_install = str(rt, "install", wp + ".windows.web_view_runtime");
  a.web_view_runtime_silent = flag(rt, "silent", wp + ".windows.web_view_runtime");
  a.allow_downgrades = flag(win, "allow_downgrades", wp + ".windows");
  // The Linux section is read by the packaging rules; here it only has to be well-formed.
  const Json& lin = member(p, "linux", wp);
  keys(lin, {"debian_package_name", "desktop_entry", "icon_name"}, wp + ".linux");
  // The values are thrown away; calling `str` proves that the keys exist and hold strings.
  for (const char* k : {"debian_package_name", "desktop_entry", "icon_name"}) str(lin, k, wp + ".linux");

  const std::string wk = where + ": package";
  const Json& pk = member(j, "package", where);
  keys(pk, {"authors", "description", "code_name"}, wk);
  a.authors = strings(pk, "authors", wk);
  a.description = str(pk, "description", wk);
  a.code_name = str(pk, "code_name", wk);
  // A product name of My-App gives my_app. Only '-' is replaced, so a space, for one, would have
  // to appear in the code name too.
  std::string rule = tolve::ascii::lower(a.product_name);
  std::replace(rule.begin(), rule.end(), '-', '_');
  if (a.code_name != rule) {
    fail(wk + ": \"code_name\" must be the product name in lower case with '_' for '-' (\"" +
         rule + "\")");
  }

  const Json& plugins = member(j, "plugins", where);
  if (!plugins.is_object() || !plugins.empty()) fail(where + ": \"plugins\" must be {}");
  return a;
}

// ---- permission files ----

Manifest load_manifest(const Json& j, const std::string& where) {
  // Only "default" may be left out: it is read behind a `contains` test, while the other two go
  // through readers that demand the key.
  keys(j, {"manifest", "commands", "default"}, where);
  Manifest m;
  m.key = str(j, "manifest", where);
  if (m.key.empty()) fail(where + ": empty manifest key");
  m.commands = strings(j, "commands", where);
  std::set<std::string> seen;
  for (const auto& c : m.commands) {
    if (!is_command_name(c)) fail(where + ": \"" + c + "\" is not a lower snake case command name");
    if (!seen.insert(c).second) fail(where + ": command \"" + c + "\" listed twice");
    // Each command brings a pair of permissions: read_file gives allow-read-file and
    // deny-read-file. A manifest therefore has twice as many permissions as commands.
    m.permissions.push_back({permission_id("allow-", c), {c}, {}});
    m.permissions.push_back({permission_id("deny-", c), {}, {c}});
  }
  // Makes the order of the permissions independent of the order of the commands in the file; the
  // allow- ones come before the deny- ones.
  std::sort(m.permissions.begin(), m.permissions.end(),
            [](const Permission& x, const Permission& y) { return x.identifier < y.identifier; });
  if (j.contains("default")) {
    PermissionSet set{"default", strings(j, "default", where)};
    std::set<std::string> members;
    for (const auto& ref : set.members) {
      if (!members.insert(ref).second) fail(where + ": default member \"" + ref + "\" listed twice");
      if (ref.find(':') != std::string::npos) continue;  // another manifest's; checked later
      bool found = std::any_of(m.permissions.begin(), m.permissions.end(),
                               [&](const Permission& p) { return p.identifier == ref; });
      if (!found) fail(where + ": default member \"" + ref + "\" is no permission of " + m.key);
      // The matching deny- permission exists in the same manifest and would pass the lookup above,
      // so the prefix needs a test of its own.
      if (ref.rfind("allow-", 0) != 0) fail(where + ": default member \"" + ref + "\" is not an allow- permission");
    }
    m.default_set = std::move(set);
  }
  return m;
}

// ---- resolving ----

constexpr const char* kOwnManifest = "__app-acl__";

// Collects the command keys that a list of permission references leads to. The sets drop repeats,
// so a command reached both directly and through a default set counts once. The manifests are held
// by reference and `find` returns pointers into them, so that vector must not change while a
// resolver is in use.
struct Resolver {
  const std::vector<Manifest>& manifests;
  std::set<std::string> allowed, denied;  // command keys

  const Manifest* find(const std::string& key) const {
    for (const auto& m : manifests)
      if (m.key == key) return &m;
    return nullptr;
  }

  static std::string command_key(const Manifest& m, const std::string& command) {
    if (m.key == kOwnManifest) return command;
    // The 5 is the length of "core:". With the manifest core:window the command close becomes
    // plugin:window|close; the bare key "core:" has no name left and fails.
    if (m.key.rfind("core:", 0) == 0 && m.key.size() > 5) {
      return "plugin:" + m.key.substr(5) + "|" + command;
    }
    fail("manifest \"" + m.key + "\" has commands but no command key form");
  }

  // `ref` is "identifier" (of `context`), or "manifest:identifier".
  void grant(const std::string& ref, const Manifest* context, const std::string& where, int depth) {
    // A direct reference starts at depth 0 and each default set adds one. Without a limit, two
    // default sets that name each other would recurse without end.
    if (depth > 8) fail(where + ": permission sets refer to each other in a loop at \"" + ref + "\"");
    const Manifest* m = context;
    std::string id = ref;
    // The split is at the last colon because manifest keys may hold colons themselves:
    // core:window:allow-close is allow-close in core:window. A reference without a colon stays
    // with `context`, which must not be null then.
    if (auto colon = ref.rfind(':'); colon != std::string::npos) {
      m = find(ref.substr(0, colon));
      id = ref.substr(colon + 1);
      if (!m) fail(where + ": \"" + ref + "\" names no manifest");
    }
    if (m->default_set && id == m->default_set->identifier) {
      // Members are resolved with the set's own manifest as context, so a bare name in the set
      // means that manifest and not the one that led here.
      for (const auto& member_ref : m->default_set->members) grant(member_ref, m, where, depth + 1);
      return;
    }
    // The first match ends the search; commands are unique within a manifest, and so are the
    // identifiers made from them.
    for (const auto& p : m->permissions) {
      if (p.identifier != id) continue;
      for (const auto& c : p.allowed) allowed.insert(command_key(*m, c));
      for (const auto& c : p.denied) denied.insert(command_key(*m, c));
      return;
    }
    fail(where + ": \"" + ref + "\" is no permission or set of manifest \"" + m->key + "\"");
  }
};

// Resolves one capability file and appends its entries to the shared tables, one entry per context
// under each command key. Two contexts and three allowed commands add six entries, all with the
// same window and webview patterns. The caller passes the same maps for every file, so entries of
// several files gather under one key.
void add_capability(const Json& j, const std::vector<Manifest>& manifests,
                    std::map<std::string, std::vector<Entry>>& allowed,
                    std::map<std::string, std::vector<Entry>>& denied, const std::string& where) {
  keys(j, {"identifier", "windows", "webviews", "contexts", "permissions"}, where);
  if (str(j, "identifier", where).empty()) fail(where + ": empty identifier");
  auto windows = strings(j, "windows", where);
  auto webviews = strings(j, "webviews", where);
  if (windows.empty()) fail(where + ": a capability needs at least one window pattern");
  for (const auto* list : {&windows, &webviews}) {
    for (const auto& w : *list) {
      if (!is_label_pattern(w)) fail(where + ": \"" + w + "\" is not a label pattern");
    }
  }
  const Json& contexts = member(j, "contexts", where);
  if (!contexts.is_array() || contexts.empty()) fail(where + ": \"contexts\" must be a non-empty list");
  std::vector<Entry> entries;
  for (const auto& c : contexts) {
    Entry e{false, {}, windows, webviews};
    // The size test refuses an object that holds both "local" and "remote", or any further key.
    if (c.is_object() && c.size() == 1 && c.contains("local")) {
      if (!flag(c, "local", where)) fail(where + ": a local context is written {\"local\": true}");
      e.local = true;
    } else if (c.is_object() && c.size() == 1 && c.contains("remote")) {
      e.origin = str(c, "remote", where);
      auto ok = check_origin_pattern(e.origin);
      if (!ok) fail(where + ": origin pattern \"" + e.origin + "\": " + ok.error());
    } else {
      fail(where + ": a context is {\"local\": true} or {\"remote\": PATTERN}");
    }
    // Repeats are looked for within this file only; another capability may give the same context
    // to the same command.
    if (std::find(entries.begin(), entries.end(), e) != entries.end()) {
      fail(where + ": context listed twice");
    }
    entries.push_back(std::move(e));
  }
  // One resolver serves the whole list, so overlapping references add this file's entries to a key
  // once and not several times.
  Resolver r{manifests, {}, {}};
  for (const auto& ref : strings(j, "permissions", where)) {
    const Manifest* own = r.find(kOwnManifest);
    // Only a bare reference needs the shell's own manifest; one with a manifest prefix resolves
    // without it.
    if (ref.find(':') == std::string::npos && !own) fail(where + ": no manifest " + kOwnManifest);
    r.grant(ref, own, where, 0);
  }
  for (const auto& key : r.allowed) {
    auto& list = allowed[key];
    list.insert(list.end(), entries.begin(), entries.end());
  }
  // Denials do not cancel allowances here: a key may stand in both tables, and both are handed on.
  for (const auto& key : r.denied) {
    auto& list = denied[key];
    list.insert(list.end(), entries.begin(), entries.end());
  }
}

// ---- the shell's command table ----

// The shell's command table and the capability table agree: every command of the shell has its
// key, and every key outside the built-in families is a command of the shell or one of the
// names that the shell grants but does not serve.
void check_shell_commands(const std::vector<Grant>& allowed, const std::vector<Grant>& denied) {
  namespace sc = tolve::shell_core;
  // Looks at the allowed table only, so a command that is merely denied does not count as having
  // its key.
  auto granted = [&](std::string_view key) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const Grant& g) { return g.key == key; });
  };
  for (const sc::Command& command : sc::kCommands) {
    if (!granted(command.name)) {
      fail("the shell's command \"" + std::string(command.name) +
           "\" has no key in the capability table");
    }
  }
  for (std::string_view name : sc::kUnservedCommands) {
    if (!granted(name)) {
      fail("\"" + std::string(name) +
           "\" is named as granted but not served, and has no key in the capability table");
    }
  }
  for (const auto* grants : {&allowed, &denied}) {
    for (const Grant& g : *grants) {
      // Keys of this form come from the core: manifests. What remains are bare names from the
      // shell's own manifest, which have to match a command or a name on the unserved list.
      if (g.key.starts_with("plugin:")) continue;
      const bool unserved = std::find(std::begin(sc::kUnservedCommands), std::end(sc::kUnservedCommands),
                                      g.key) != std::end(sc::kUnservedCommands);
      if (!sc::match_command(g.key) && !unserved) {
        fail("key \"" + g.key + "\" of the capability table is no command of the shell and is not named " +
             "as one that no command serves");
      }
    }
  }
}

// ---- assets and icon ----

std::vector<std::uint8_t> brotli(const std::string& data) {
  // The buffer starts at the encoder's upper bound for this input length. `size` goes in as the
  // capacity and comes back as the bytes used, and the buffer is cut to it.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data())) {
    fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::vector<Asset> load_assets(const fs::path& folder) {
  std::error_code ec;
  // With the error_code form a path that does not exist gives false instead of throwing, so it
  // gets this message.
  if (!fs::is_directory(folder, ec)) fail("front-end folder " + folder.string() + " is not a folder");
  std::vector<Asset> assets;
  // A failing step ends the loop and leaves its reason in `ec`. That is why `ec` is tested again
  // after the loop; otherwise a partly listed folder would look complete.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string text = take(read_text_file(it->path()));
    // The path is made relative to the folder and written with forward slashes on every platform,
    // so js/app.js becomes /js/app.js. The size kept beside the packed bytes is the one before
    // compression.
    Asset a{"/" + fs::relative(it->path(), folder).generic_string(), brotli(text), text.size()};
    assets.push_back(std::move(a));
  }
  if (ec) fail("cannot list " + folder.string() + ": " + ec.message());
  if (assets.empty()) fail("front-end folder " + folder.string() + " holds no file");
  // The order of a directory listing is unspecified; sorting gives the same sequence on every run.
  std::sort(assets.begin(), assets.end(), [](const Asset& x, const Asset& y) { return x.path < y.path; });
  return assets;
}

RgbaImage load_window_icon(const fs::path& ico) {
  std::string bytes = take(read_text_file(ico));
  // The directory entries view `bytes`, so it has to live until the image is decoded. The decoded
  // image owns its pixels.
  std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto entries = take(read_ico_directory(file));
  // The directory reader refuses a file without images, so `front` has an element to return.
  auto img = decode_ico_image(entries.front());
  if (!img) fail(ico.string() + ": first image: " + img.error());
  if (img->width != 16 || img->height != 16) {
    fail(ico.string() + ": the first image must be 16 x 16, the default window icon");
  }
  return std::move(img).value();
}

// ---- counts ----

void check_counts(const Json& j, const Model& m, const std::string& where) {
  // Compares the finished model with a file of expected numbers: a configuration change that adds
  // or drops a permission fails until those numbers are changed as well.
  keys(j, {"manifests", "permissions", "permissions_per_manifest", "default_members", "allowed_keys",
           "denied_keys", "entries_per_key", "entries", "window_patterns", "origin_patterns"}, where);
  auto expect = [&](const std::string& what, std::uint64_t want, std::uint64_t got) {
    if (want != got) {
      fail(where + ": expected " + std::to_string(want) + " " + what + ", the configuration gives " +
           std::to_string(got));
    }
  };
  expect("manifests", count(j, "manifests", where), m.manifests.size());
  std::uint64_t permissions = 0;
  for (const auto& man : m.manifests) permissions += man.permissions.size();
  expect("permissions", count(j, "permissions", where), permissions);

  const Json& per = member(j, "permissions_per_manifest", where);
  const Json& defaults = member(j, "default_members", where);
  if (!per.is_object() || !defaults.is_object()) fail(where + ": per-manifest counts must be objects");
  for (const auto& man : m.manifests) {
    if (!per.contains(man.key)) fail(where + ": no permission count for manifest \"" + man.key + "\"");
    expect("permissions in \"" + man.key + "\"", count(per, man.key.c_str(), where), man.permissions.size());
    // Having a default set at all is part of the expectation, so a set that exists on one side
    // only fails in either direction.
    if (defaults.contains(man.key) != man.default_set.has_value()) {
      fail(where + ": manifest \"" + man.key + (man.default_set ? "\" has" : "\" has no") +
           " default set, against the expected counts");
    }
    if (man.default_set) {
      expect("default members in \"" + man.key + "\"", count(defaults, man.key.c_str(), where),
             man.default_set->members.size());
    }
  }
  // The loop above goes by the model's manifests; this one goes by the names in the file and so
  // finds counts for a manifest that is no longer there.
  for (const auto* obj : {&per, &defaults}) {
    for (const auto& item : obj->items()) {
      bool known = std::any_of(m.manifests.begin(), m.manifests.end(),
                               [&](const Manifest& man) { return man.key == item.key(); });
      if (!known) fail(where + ": counts name manifest \"" + item.key() + "\", which does not exist");
    }
  }

  expect("allowed command keys", count(j, "allowed_keys", where), m.allowed.size());
  expect("denied command keys", count(j, "denied_keys", where), m.denied.size());
  // One number holds for both tables, so each key has to end up with the same number of entries.
  std::uint64_t per_key = count(j, "entries_per_key", where);
  std::uint64_t entries = 0, windows = 0, origins = 0;
  for (const auto* map : {&m.allowed, &m.denied}) {
    for (const auto& g : *map) {
      expect("entries for \"" + g.key + "\"", per_key, g.entries.size());
      for (const auto& e : g.entries) {
        ++entries;
        // Patterns are counted per entry and not as distinct values: two entries with the same two
        // window patterns add 4.
        windows += e.windows.size();
        origins += e.local ? 0 : 1;
      }
    }
  }
  expect("entries", count(j, "entries", where), entries);
  expect("window patterns", count(j, "window_patterns", where), windows);
  expect("origin patterns", count(j, "origin_patterns", where), origins);
}

bool digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks a dot-separated list such as rc.1. An empty part fails, which refuses 1..2 and a trailing
// dot. With the flag set, an all-digit part may not start with 0 unless it is just 0: 01 fails,
// while 0 and 0a pass.
bool identifiers(const std::string& s, bool numeric_no_leading_zero) {
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string part = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty()) return false;
    bool alnum = std::all_of(part.begin(), part.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!alnum) return false;
    if (numeric_no_leading_zero && digits(part) && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

tolve::Result<Version> parse_semver(const std::string& text) {
  auto bad = [&] { return tolve::error("\"" + text + "\" is not a semantic version"); };
  std::string core = text, pre, build;
  // The build part is cut off first because it may hold hyphens: in 1.2.3+a-b the '-' must not be
  // taken for the start of a pre-release part.
  if (auto plus = core.find('+'); plus != std::string::npos) {
    build = core.substr(plus + 1);
    core.resize(plus);
    if (!identifiers(build, false)) return bad();
  }
  // The first hyphen splits, so 1.2.3-rc-1 has the pre-release part rc-1.
  if (auto dash = core.find('-'); dash != std::string::npos) {
    pre = core.substr(dash + 1);
    core.resize(dash);
    if (!identifiers(pre, true)) return bad();
  }
  std::uint64_t parts[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.', start);
    if ((i < 2) != (dot != std::string::npos)) return bad();
    std::string part = core.substr(start, i < 2 ? dot - start : std::string::npos);
    // Numbers of up to 18 digits fit into 64 bits, so `stoull` below cannot throw for lack of
    // range.
    if (!digits(part) || (part.size() > 1 && part[0] == '0') || part.size() > 18) return bad();
    parts[i] = std::stoull(part);
    start = dot + 1;
  }
  return Version{parts[0], parts[1], parts[2], pre, build};
}

tolve::Result<void> check_origin_pattern(const std::string& text) {
  // The compiler the shell itself uses: what passes here compiles at start-up.
  auto compiled = tolve::url::OriginPattern::compile(text);
  if (!compiled) return tolve::error(compiled.error());
  return tolve::success();
}

tolve::Result<Model> load(const Inputs& in) {
  try {
    Model m;
    Json app = take(read_json_file(in.app));
    // Placeholders are filled before any field is read, so the checks see the final values, such
    // as a version passed with --set.
    take(substitute(app, in.substitutions, in.app.string()));
    m.app = load_app(app, in.app.string());

    for (const auto& path : in.permissions) {
      Json j = take(read_json_file(path));
      take(substitute(j, in.substitutions, path.string()));
      Manifest man = load_manifest(j, path.string());
      for (const auto& other : m.manifests) {
        if (other.key == man.key) fail(path.string() + ": manifest \"" + man.key + "\" defined twice");
      }
      m.manifests.push_back(std::move(man));
    }
    std::sort(m.manifests.begin(), m.manifests.end(),
              [](const Manifest& x, const Manifest& y) { return x.key < y.key; });
    // Members that point into other manifests must name an existing permission or set.
    for (const auto& man : m.manifests) {
      if (!man.default_set) continue;
      for (const auto& ref : man.default_set->members) {
        if (ref.find(':') == std::string::npos) continue;
        // Run only for its errors; the collected keys are dropped. It has to wait until all
        // manifests are loaded, since a member may name one from a later file.
        Resolver probe{m.manifests, {}, {}};
        probe.grant(ref, &man, "manifest \"" + man.key + "\"", 0);
      }
    }

    // The maps merge the entries of all capability files by key and later give them out in key
    // order. The order of the files shows only in the order of entries within a key.
    std::map<std::string, std::vector<Entry>> allowed, denied;
    for (const auto& path : in.capabilities) {
      Json j = take(read_json_file(path));
      take(substitute(j, in.substitutions, path.string()));
      add_capability(j, m.manifests, allowed, denied, path.string());
    }
    for (auto& [key, entries] : allowed) m.allowed.push_back({key, std::move(entries)});
    for (auto& [key, entries] : denied) m.denied.push_back({key, std::move(entries)});
    check_shell_commands(m.allowed, m.denied);

    // Paths in the application file are relative to the folder that holds it, not to the working
    // directory.
    fs::path base = in.app.parent_path();
    m.assets = load_assets(base / m.app.frontend_folder);
    std::vector<std::string> icos;
    for (const auto& icon : m.app.icons) {
      std::error_code ec;
      if (!fs::is_regular_file(base / icon, ec)) fail(in.app.string() + ": icon file " + icon + " is missing");
      if (icon.ends_with(".ico")) icos.push_back(icon);
    }
    // All listed icons have to exist, but only the .ico file is opened, and `front` below relies
    // on there being one.
    if (icos.size() != 1) fail(in.app.string() + ": the icon list must hold exactly one .ico file");
    RgbaImage icon = load_window_icon(base / icos.front());
    m.icon_width = icon.width;
    m.icon_height = icon.height;
    m.icon_rgba = std::move(icon.rgba);

    // Comes last because the counts cover the manifests and both tables in their final form.
    Json expected = take(read_json_file(in.expected_counts));
    check_counts(expected, m, in.expected_counts.string());
    return m;
  } catch (const Failure& f) {
    return tolve::error(f.message);
  } catch (const Json::exception& e) {
    return tolve::error(e.what());
  } catch (const fs::filesystem_error& e) {
    // Some calls in `load_assets`, such as `fs::relative`, are used in their throwing form, and
    // their errors arrive here.
    return tolve::error(e.what());
  }
}

}  // namespace config_gen
