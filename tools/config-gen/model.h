// The shell's configuration as the build step sees it: loaded from config/, checked, and the
// capability resolved against the permission manifests into the command table.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json_file.h"
#include "tolve/result.h"

namespace config_gen {

struct Inputs {
  std::filesystem::path app;                       // config/app.json
  std::vector<std::filesystem::path> permissions;  // one file per manifest
  std::vector<std::filesystem::path> capabilities;
  std::filesystem::path expected_counts;           // config/expected-counts.json
  Substitutions substitutions;                     // @NAME@ values
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed, denied;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;
};

struct Manifest {
  std::string key;
  std::vector<std::string> commands;  // in the file's order
  std::optional<PermissionSet> default_set;
  std::vector<Permission> permissions;  // in byte order of identifier
};

struct Entry {
  bool local = false;
  std::string origin;
  std::vector<std::string> windows, webviews;
  friend bool operator==(const Entry&, const Entry&) = default;
  friend auto operator<=>(const Entry&, const Entry&) = default;
};

struct Grant {
  std::string key;
  std::vector<Entry> entries;
};

struct Asset {
  std::string path;
  std::vector<std::uint8_t> brotli;
  std::size_t decompressed_size = 0;
};

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
};

struct App {
  std::string product_name, version, identifier, frontend_folder;
  std::optional<std::string> publisher, main_program_file;
  bool global_page_object = false, macos_private_interfaces = false, gtk_application_id = false;
  std::optional<std::string> csp, development_csp;
  bool freeze_prototype = false, disable_policy_rewriting = false, asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_allowed_paths, enabled_capabilities;
  bool packaging_active = false;
  std::string packaging_targets;
  std::vector<std::string> icons;
  std::string web_view_runtime_install;
  bool web_view_runtime_silent = false, allow_downgrades = false;
  std::vector<std::string> authors;
  std::string description, code_name;
  Version parsed_version;
};

struct Model {
  App app;
  std::vector<Manifest> manifests;  // in byte order of key
  std::vector<Grant> allowed, denied;  // in byte order of key
  std::vector<Asset> assets;        // in byte order of path
  std::uint32_t icon_width = 0, icon_height = 0;
  std::vector<std::uint8_t> icon_rgba;
};

// Strict semantic version: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading zeros.
tolve::Result<Version> parse_semver(const std::string& text);

// "allow-" or "deny-" followed by the command with every `_` replaced by `-`.
std::string permission_id(std::string_view prefix, std::string_view command);

// Checks an origin pattern's text with the shell's own pattern compiler
// (tolve::url::OriginPattern::compile); a build without the URL library checks for a bare origin.
tolve::Result<void> check_origin_pattern(const std::string& text);

// Loads every file, checks it, resolves the capabilities, compresses the front-end folder,
// takes the window icon from the ICO file and checks the counts.
tolve::Result<Model> load(const Inputs& inputs);

}  // namespace config_gen
