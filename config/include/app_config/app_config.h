// The shell's built-in configuration, generated at build time from the files in config/
// (identity, settings, permission manifests, the capability), dist-stub/ (the local page) and
// desktop-icons/icon.ico (the default window icon).
//
// Everything here is constant data in the program's read-only memory: texts are string_views
// into static storage, lists are spans over static arrays, nothing is allocated and nothing
// changes at run time. The data is framework-neutral; the shell converts it into the
// framework's application context once, at start.
//
//   const tolve::app_config::AppConfig& c = tolve::app_config::get();
//   c.identity.product_name                         // "Tolve-pellory"
//   for (const auto& m : c.manifests) ...           // 11 manifests, in byte order of key
//   for (const auto& g : c.capabilities.allowed)    // 112 command keys, in byte order
//     for (const auto& e : g.entries) ...           // 4 entries each
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app_config/app_config_generated.h"  // counts of the generated data (build tree)

namespace tolve::app_config {

// ---- Identity and settings ------------------------------------------------------------

struct Identity {
  std::string_view product_name;                    // "Tolve-pellory"
  std::optional<std::string_view> publisher;        // absent in this build
  std::string_view identifier;                      // "io.tolve.desktop.pellory"
  std::string_view version;                         // "1.0.0"
  std::optional<std::string_view> main_program_file;  // absent: the framework's default
};

struct BuildSettings {
  // The front-end folder, relative to the folder of the configuration files ("../dist-stub").
  // Its files are the asset table below. No development address, hooks, runner, features or
  // extra watched folders exist.
  std::string_view frontend_folder;
};

// Declared windows and a tray icon are not part of this configuration: the shell creates every
// window in its own code, and there is no tray icon.
struct ApplicationSettings {
  bool global_page_object;        // the framework's page object on `window` is exposed
  bool macos_private_interfaces;  // off
  bool gtk_application_id;        // off
};

enum class IpcPattern { direct };  // pages talk to the native side without an isolation frame

struct SecuritySettings {
  std::optional<std::string_view> content_security_policy;              // absent: no policy
  std::optional<std::string_view> development_content_security_policy;  // absent
  bool freeze_prototype;                      // off
  bool disable_policy_rewriting;              // off (and moot without a policy)
  bool asset_protocol_enabled;                // off
  std::span<const std::string_view> asset_protocol_allowed_paths;  // empty
  IpcPattern ipc_pattern;                     // direct
  // Capabilities enabled by name; empty, so the whole grant is the capability table below.
  std::span<const std::string_view> enabled_capabilities;
  // There are no extra response headers.
};

struct WindowsPackaging {
  std::string_view web_view_runtime_install;  // "download-bootstrapper"
  bool web_view_runtime_silent;               // true
  bool allow_downgrades;                      // true
};

struct PackagingSettings {
  bool active;                          // packaging into installers is on
  std::string_view targets;             // "all": every installer kind of the build platform
  // The icon files, relative to the configuration's folder, in this order: 32x32.png,
  // 128x128.png, 128x128@2x.png, icon.png, icon.ico.
  std::span<const std::string_view> icons;
  WindowsPackaging windows;
};

struct Settings {
  BuildSettings build;
  ApplicationSettings application;
  SecuritySettings security;
  PackagingSettings packaging;
  // Plug-in settings: none.
};

struct SemanticVersion {
  std::uint64_t major;
  std::uint64_t minor;
  std::uint64_t patch;
  std::string_view pre_release;     // empty when none
  std::string_view build_metadata;  // empty when none
};

struct PackageInfo {
  std::string_view name;                  // the product name
  std::string_view version_text;          // "1.0.0"
  SemanticVersion version;                // parsed from version_text at build time
  std::span<const std::string_view> authors;  // "Tolve"
  std::string_view description;           // UTF-8, with an em dash (U+2014)
  std::string_view code_name;             // "tolve_pellory", also the program file's base name
};

// ---- Local assets and the window icon ----------------------------------------------------

// One file of the front-end folder, Brotli-compressed (RFC 7932).
struct Asset {
  std::string_view path;                     // "/index.html"
  std::span<const std::uint8_t> brotli;      // compressed bytes
  std::size_t decompressed_size;             // 472 for the placeholder page
};
// There are no content-security hashes (no policy), for all pages or per page.

struct Image {
  std::uint32_t width;
  std::uint32_t height;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top-down, straight alpha
};

// ---- Permission manifests ------------------------------------------------------------------

// A permission: one identifier ("allow-tolve-window-ctl", "deny-title") with the commands it
// allows or denies. No permission has a version, a description, a scope or a platform list.
struct Permission {
  std::string_view identifier;
  std::span<const std::string_view> allowed;  // command names
  std::span<const std::string_view> denied;
};

// A named set of permissions. Members are identifiers of the same manifest ("allow-title"), or,
// in the "core" manifest, references to other manifests' sets ("core:window:default").
struct PermissionSet {
  std::string_view identifier;   // "default"
  std::string_view description;  // empty
  std::span<const std::string_view> members;  // in the set's fixed order
};

// The manifest of one command family, or of the shell's own commands ("__app-acl__").
// Permissions are in byte order of identifier, so every allow- comes before every deny-.
// No manifest has further named sets or a global scope schema.
struct Manifest {
  std::string_view key;                       // "__app-acl__", "core", "core:window", ...
  std::optional<PermissionSet> default_set;   // absent for "__app-acl__"
  std::span<const Permission> permissions;
};

// ---- Capability table ------------------------------------------------------------------------

// One grant of one command. Window and web-view patterns are labels in which `*` stands for
// any run of characters (the empty run included); every other character stands for itself.
struct Entry {
  bool local;                // local pages (the built-in assets)
  std::string_view origin;   // remote pages: an origin pattern, e.g. "https://*.tolve.ir";
                             // empty when `local`
  std::span<const std::string_view> windows;   // "main", "tolve-battle-*", "private-*"
  std::span<const std::string_view> webviews;  // empty: an entry matches by window alone
  // No entry has a scope key.
};

// A command key with its grants. The key is the command's name for the shell's own commands
// ("tolve_window_ctl") and "plugin:" + family + "|" + command for built-in ones
// ("plugin:window|title").
struct CommandGrant {
  std::string_view key;
  std::span<const Entry> entries;  // in grant order: local, platform, second product, maker
};

// Both maps are in byte order of key, each key once. There are no scopes.
struct CapabilityTable {
  std::span<const CommandGrant> allowed;  // 112 keys
  std::span<const CommandGrant> denied;   // empty
};

// ---- The whole configuration -----------------------------------------------------------------

struct AppConfig {
  Identity identity;
  Settings settings;
  std::span<const Asset> assets;  // in byte order of path
  Image window_icon;              // 16 x 16, the first image of desktop-icons/icon.ico
  PackageInfo package;
  std::span<const Manifest> manifests;  // in byte order of key
  CapabilityTable capabilities;
};

// The configuration; constant-initialised, so usable from any thread at any time.
const AppConfig& get();

// Binary searches in the byte-ordered lists above; nullptr when absent.
const Asset* find_asset(std::string_view path);
const Manifest* find_manifest(std::string_view key);
const CommandGrant* find_allowed(std::string_view key);

}  // namespace tolve::app_config
