#include "emit.h"

#include <map>
#include <sstream>
#include <vector>

namespace config_gen {

namespace {

// A C++ string literal for `s`. Bytes outside printable ASCII are written as three-digit octal
// escapes, which (unlike hex escapes) cannot swallow the characters that follow.
std::string literal(const std::string& s) {
  static const char* digits = "01234567";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += '\\';
      out += digits[(c >> 6) & 7];
      out += digits[(c >> 3) & 7];
      out += digits[c & 7];
    }
  }
  return out + "\"";
}

std::string optional_literal(const std::optional<std::string>& s) {
  return s ? "std::string_view{" + literal(*s) + "}" : "std::nullopt";
}

const char* boolean(bool b) { return b ? "true" : "false"; }

// Collects constant arrays, sharing identical ones.
class Pool {
 public:
  // A span expression over a string_view array holding `items`.
  std::string strings(const std::vector<std::string>& items) {
    if (items.empty()) return "{}";
    auto [it, inserted] = string_lists_.try_emplace(items, "kS" + std::to_string(string_lists_.size()));
    if (inserted) {
      out_ << "constexpr std::string_view " << it->second << "[] = {";
      for (std::size_t i = 0; i < items.size(); ++i) out_ << (i ? ", " : "") << literal(items[i]);
      out_ << "};\n";
    }
    return it->second;
  }

  std::string bytes(const std::string& name, const std::vector<std::uint8_t>& data) {
    out_ << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
      out_ << (i % 16 ? " " : "\n    ") << static_cast<unsigned>(data[i]) << ",";
    }
    out_ << "\n};\n";
    return name;
  }

  std::string entries(const std::vector<Entry>& list) {
    if (list.empty()) return "{}";
    auto it = entry_lists_.find(list);
    if (it != entry_lists_.end()) return it->second;
    std::vector<std::string> rows;
    for (const auto& e : list) {
      rows.push_back("Entry{" + std::string(boolean(e.local)) + ", " + literal(e.origin) + ", " +
                     strings(e.windows) + ", " + strings(e.webviews) + "}");
    }
    std::string name = "kE" + std::to_string(entry_lists_.size());
    out_ << "constexpr Entry " << name << "[] = {\n";
    for (const auto& r : rows) out_ << "    " << r << ",\n";
    out_ << "};\n";
    entry_lists_.emplace(list, name);
    return name;
  }

  std::ostringstream& out() { return out_; }

 private:
  std::ostringstream out_;
  std::map<std::vector<std::string>, std::string> string_lists_;
  std::map<std::vector<Entry>, std::string> entry_lists_;
};

std::string grants(Pool& pool, const std::string& name, const std::vector<Grant>& list) {
  if (list.empty()) return "{}";
  std::vector<std::string> rows;
  for (const auto& g : list) rows.push_back("CommandGrant{" + literal(g.key) + ", " + pool.entries(g.entries) + "}");
  pool.out() << "constexpr CommandGrant " << name << "[] = {\n";
  for (const auto& r : rows) pool.out() << "    " << r << ",\n";
  pool.out() << "};\n";
  return name;
}

}  // namespace

std::string emit_source(const Model& m) {
  Pool pool;
  const App& a = m.app;

  // Permissions, one array per manifest.
  std::vector<std::string> manifest_rows;
  for (std::size_t i = 0; i < m.manifests.size(); ++i) {
    const Manifest& man = m.manifests[i];
    std::vector<std::string> rows;
    for (const auto& p : man.permissions) {
      rows.push_back("Permission{" + literal(p.identifier) + ", " + pool.strings(p.allowed) + ", " +
                     pool.strings(p.denied) + "}");
    }
    std::string perms = "{}";
    if (!rows.empty()) {
      perms = "kP" + std::to_string(i);
      pool.out() << "constexpr Permission " << perms << "[] = {\n";
      for (const auto& r : rows) pool.out() << "    " << r << ",\n";
      pool.out() << "};\n";
    }
    std::string set = "std::nullopt";
    if (man.default_set) {
      set = "PermissionSet{" + literal(man.default_set->identifier) + ", \"\", " +
            pool.strings(man.default_set->members) + "}";
    }
    manifest_rows.push_back("Manifest{" + literal(man.key) + ", " + set + ", " + perms + "}");
  }
  pool.out() << "constexpr Manifest kManifests[] = {\n";
  for (const auto& r : manifest_rows) pool.out() << "    " << r << ",\n";
  pool.out() << "};\n";

  std::string allowed = grants(pool, "kAllowed", m.allowed);
  std::string denied = grants(pool, "kDenied", m.denied);

  std::vector<std::string> asset_rows;
  for (std::size_t i = 0; i < m.assets.size(); ++i) {
    std::string bytes = pool.bytes("kAsset" + std::to_string(i), m.assets[i].brotli);
    asset_rows.push_back("Asset{" + literal(m.assets[i].path) + ", " + bytes + ", " +
                         std::to_string(m.assets[i].decompressed_size) + "}");
  }
  pool.out() << "constexpr Asset kAssets[] = {\n";
  for (const auto& r : asset_rows) pool.out() << "    " << r << ",\n";
  pool.out() << "};\n";
  std::string icon = pool.bytes("kWindowIcon", m.icon_rgba);

  std::string icons = pool.strings(a.icons);
  std::string authors = pool.strings(a.authors);
  std::string asset_paths = pool.strings(a.asset_protocol_allowed_paths);
  std::string capabilities = pool.strings(a.enabled_capabilities);

  std::ostringstream o;
  o << "// Generated by tolve_config_gen from config/, dist-stub/ and desktop-icons/. Do not edit.\n"
       "#include \"app_config/app_config.h\"\n\n"
       "namespace tolve::app_config {\n\nnamespace {\n\n"
    << pool.out().str() << "\n"
    << "constexpr AppConfig kConfig{\n"
    << "    .identity = {\n"
    << "        .product_name = " << literal(a.product_name) << ",\n"
    << "        .publisher = " << optional_literal(a.publisher) << ",\n"
    << "        .identifier = " << literal(a.identifier) << ",\n"
    << "        .version = " << literal(a.version) << ",\n"
    << "        .main_program_file = " << optional_literal(a.main_program_file) << ",\n"
    << "    },\n"
    << "    .settings = {\n"
    << "        .build = {.frontend_folder = " << literal(a.frontend_folder) << "},\n"
    << "        .application = {\n"
    << "            .global_page_object = " << boolean(a.global_page_object) << ",\n"
    << "            .macos_private_interfaces = " << boolean(a.macos_private_interfaces) << ",\n"
    << "            .gtk_application_id = " << boolean(a.gtk_application_id) << ",\n"
    << "        },\n"
    << "        .security = {\n"
    << "            .content_security_policy = " << optional_literal(a.csp) << ",\n"
    << "            .development_content_security_policy = " << optional_literal(a.development_csp) << ",\n"
    << "            .freeze_prototype = " << boolean(a.freeze_prototype) << ",\n"
    << "            .disable_policy_rewriting = " << boolean(a.disable_policy_rewriting) << ",\n"
    << "            .asset_protocol_enabled = " << boolean(a.asset_protocol_enabled) << ",\n"
    << "            .asset_protocol_allowed_paths = " << asset_paths << ",\n"
    << "            .ipc_pattern = IpcPattern::direct,\n"
    << "            .enabled_capabilities = " << capabilities << ",\n"
    << "        },\n"
    << "        .packaging = {\n"
    << "            .active = " << boolean(a.packaging_active) << ",\n"
    << "            .targets = " << literal(a.packaging_targets) << ",\n"
    << "            .icons = " << icons << ",\n"
    << "            .windows = {\n"
    << "                .web_view_runtime_install = " << literal(a.web_view_runtime_install) << ",\n"
    << "                .web_view_runtime_silent = " << boolean(a.web_view_runtime_silent) << ",\n"
    << "                .allow_downgrades = " << boolean(a.allow_downgrades) << ",\n"
    << "            },\n"
    << "        },\n"
    << "    },\n"
    << "    .assets = kAssets,\n"
    << "    .window_icon = {" << m.icon_width << ", " << m.icon_height << ", " << icon << "},\n"
    << "    .package = {\n"
    << "        .name = " << literal(a.product_name) << ",\n"
    << "        .version_text = " << literal(a.version) << ",\n"
    << "        .version = {" << a.parsed_version.major << ", " << a.parsed_version.minor << ", "
    << a.parsed_version.patch << ", " << literal(a.parsed_version.pre_release) << ", "
    << literal(a.parsed_version.build_metadata) << "},\n"
    << "        .authors = " << authors << ",\n"
    << "        .description = " << literal(a.description) << ",\n"
    << "        .code_name = " << literal(a.code_name) << ",\n"
    << "    },\n"
    << "    .manifests = kManifests,\n"
    << "    .capabilities = {.allowed = " << allowed << ", .denied = " << denied << "},\n"
    << "};\n\n"
    << "}  // namespace\n\n"
    << "const AppConfig& get() { return kConfig; }\n\n"
    << "}  // namespace tolve::app_config\n";
  return o.str();
}

std::string emit_header(const Model& m) {
  std::size_t permissions = 0, entries = 0;
  for (const auto& man : m.manifests) permissions += man.permissions.size();
  for (const auto& g : m.allowed) entries += g.entries.size();
  std::ostringstream o;
  o << "// Generated by tolve_config_gen. Do not edit. Sizes of the data behind tolve::app_config::get().\n"
       "#pragma once\n#include <cstddef>\n\nnamespace tolve::app_config {\n\n"
    << "inline constexpr std::size_t kManifestCount = " << m.manifests.size() << ";\n"
    << "inline constexpr std::size_t kPermissionCount = " << permissions << ";\n"
    << "inline constexpr std::size_t kAllowedKeyCount = " << m.allowed.size() << ";\n"
    << "inline constexpr std::size_t kDeniedKeyCount = " << m.denied.size() << ";\n"
    << "inline constexpr std::size_t kAllowedEntryCount = " << entries << ";\n"
    << "inline constexpr std::size_t kAssetCount = " << m.assets.size() << ";\n"
    << "inline constexpr std::size_t kWindowIconBytes = " << m.icon_rgba.size() << ";\n"
    << "\n}  // namespace tolve::app_config\n";
  return o.str();
}

}  // namespace config_gen
