// The framework's built-in command sets besides "event": "app", "path", "window", "webview",
// "image" and "resources". AppBuilder::with_defaults() registers all of them; a page reaches
// them as "plugin:FAMILY|CMD" once the capability table admits the key. Commands of a family
// that a set does not know answer "Command X not found" (the framework's text). No "menu" and
// no "tray" set exists.
//
// Answers, by family (positions and sizes are physical pixels: logical pixels times the scale
// factor; a point is {"x": int, "y": int}, a size {"width": int, "height": int}):
//
// app (no arguments unless named)
//   version, name, identifier      the context's version, product name, identifier (strings)
//   toolkit_version                this framework's own version (kFrameworkVersion)
//   bundle_type                    "deb" when the program file lies under /usr/, else null
//                                  (a program run from a build tree has no bundle)
//   supports_multiple_windows      true
//   register_listener {event, handler}   null; the page's listener id `handler` (u64) gets
//                                  the application event `event` (delivered like events of
//                                  the event set, under the name "app:" + event). The desktop
//                                  back-end emits no application events of its own.
//   remove_listener {event, handler}     null
//
// window: every command takes an optional `label` naming the window it is about; without it,
// the calling window. A named window must exist ("no window labelled `x`") and the table must
// admit the same call from it, with the caller's page context ("window `x` is not open to
// this call"): a page cannot reach a window that could not make the call itself.
//   get_all_windows                ["main", ...], every window's label, oldest first
//   scale_factor                   number (1, 2, ...)
//   inner_position, outer_position point: the content area's / the frame's top-left corner
//   inner_size, outer_size         size: the content area / the whole frame
//   is_fullscreen, is_minimized, is_maximized, is_focused, is_decorated, is_resizable,
//   is_maximizable, is_minimizable, is_closable, is_visible, is_enabled, is_always_on_top
//                                  booleans. A window is maximizable when it is resizable;
//                                  windows are always minimizable here.
//   title                          string
//   current_monitor, primary_monitor      Monitor or null
//   monitor_from_point {x, y}      Monitor or null (x, y physical pixels, numbers)
//   available_monitors             [Monitor, ...] in the display's order
//   cursor_position                point (the pointer on the screen)
//   theme                          "light" or "dark" (the toolkit's current theme)
//   internal_toggle_maximize       null; maximizes or restores a resizable window (a window
//                                  that is not resizable stays as it is)
//   activity_name, scene_identifier       always an error: they exist on mobile platforms only
//   Monitor: {"name": string or null, "position": point, "size": size,
//             "work_area": {"position": point, "size": size}, "scale_factor": number}
//
// webview: optional `label` as for window (a web view bears its window's label).
//   get_all_webviews               [{"label": "main", "window_label": "main"}, ...]
//   webview_position               point: the web view's corner inside its window's content area
//   webview_size                   size
//   internal_toggle_devtools       null; opens the engine's inspector, or closes it when open
//
// path (paths are POSIX text; nothing touches the file system)
//   basename {path, ext?}          last segment (trailing slashes ignored), `ext` cut off the
//                                  end when it is a proper suffix
//   dirname {path}                 all but the last segment; "." for a bare name
//   extname {path}                 ".ext" of the last segment from its last dot; "" when none
//                                  (a leading dot, as in ".profile", is no extension)
//   is_absolute {path}             boolean
//   join {paths: [..]}             the non-empty parts joined with "/", normalized; "." if none
//   normalize {path}               "." and empty segments dropped, ".." folded; a trailing
//                                  slash kept; "" gives "."
//   resolve {paths: [..]}          from the right, parts prepended until the path is absolute
//                                  (then the working directory), normalized, no trailing slash
//   resolve_directory {directory, path?}   the directory's absolute path, with `path`
//                                  resolved against it when given. `directory` is one of
//                                  kDirectoryNames; see base_directory() for where each lies.
//
// image: images live in a resource table of the calling web view; a resource id (rid, an
// integer) is valid only in the web view that made it, until resources|close or until the web
// view is gone. Images are 8-bit RGBA, rows packed, not premultiplied.
//   new {rgba: [bytes], width, height}   rid. width * height * 4 must equal rgba's length.
//   from_bytes {bytes: [bytes]} or a raw-bytes payload   rid: a PNG, JPEG, GIF or BMP file
//   from_path {path}               rid: an image file inside the application's config folder
//                                  (app_config) or the program's folder (resource); see
//                                  image_path_policy().
//   rgba {rid}                     [bytes] (width * height * 4 integers)
//   size {rid}                     size
//   Limits: each side at most kMaxImageSide, at most kMaxImagePixels pixels, encoded input at
//   most kMaxEncodedImage bytes, per web view at most kMaxResourcesPerWebView resources and
//   kMaxImageBytesPerWebView bytes of pixels.
// resources
//   close {rid}                    null; the id is unusable from then on
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "tolve/result.h"

namespace tolve::framework {

// This framework's own version, the answer of plugin:app|toolkit_version.
inline constexpr std::string_view kFrameworkVersion = "0.1.0";

inline constexpr std::uint64_t kMaxImageSide = 8192;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 22;  // 2048 x 2048
inline constexpr std::size_t kMaxEncodedImage = std::size_t{32} << 20;
inline constexpr std::size_t kMaxResourcesPerWebView = 256;
inline constexpr std::size_t kMaxImageBytesPerWebView = std::size_t{256} << 20;

// Registers app, path, window, webview, image and resources on `builder` (called by
// AppBuilder::with_defaults()).
void add_default_command_sets(AppBuilder& builder);

CommandSet app_command_set();
CommandSet path_command_set();
CommandSet window_command_set();
CommandSet webview_command_set();

// ---- images and the resource table

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

// Resources per web view. Ids are unique in the process, so an id of one web view never names
// anything in another. Thread-safe.
class ResourceTable {
 public:
  // Adds `image` for web view `webview`; fails when the web view's limits would be passed.
  tolve::Result<std::uint64_t> add(std::uint64_t webview, std::shared_ptr<const Image> image);
  // The image `rid` of web view `webview`, or nullptr (unknown id, another web view's id, or a
  // resource that is no image).
  std::shared_ptr<const Image> image(std::uint64_t webview, std::uint64_t rid) const;
  // Closes `rid` of `webview`; false when it has no such resource.
  bool close(std::uint64_t webview, std::uint64_t rid);
  // Drops every resource of `webview`.
  void drop(std::uint64_t webview);
  std::size_t count(std::uint64_t webview) const;
  // True the first time it is asked for `webview` (so that its owner is watched only once).
  bool first_use(std::uint64_t webview);

 private:
  struct Slot {
    std::map<std::uint64_t, std::shared_ptr<const Image>> items;
    std::size_t bytes = 0;
  };
  mutable std::mutex m_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Slot> views_;
  std::set<std::uint64_t> watched_;
};

CommandSet image_command_set(std::shared_ptr<ResourceTable> table);
CommandSet resources_command_set(std::shared_ptr<ResourceTable> table);

// The encoded formats that images are decoded from, told by their first bytes.
enum class ImageFormat { kPng, kJpeg, kGif, kBmp };
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);
// The width and height that the file's header declares (read before any decoding, so that an
// image too large is refused before its pixels are allocated).
tolve::Result<std::pair<std::uint64_t, std::uint64_t>> declared_image_size(
    ImageFormat format, std::span<const std::uint8_t> bytes);
// Checks a width and height against kMaxImageSide and kMaxImagePixels.
tolve::Result<void> check_image_size(std::uint64_t width, std::uint64_t height);

// from_path's policy: `path` must be absolute; its canonical form (every symbolic link
// resolved) must lie inside one of `roots` (canonicalized too); it must be a regular file of at
// most kMaxEncodedImage bytes. Gives the file's bytes. The file is opened once and checked
// through its descriptor, so it cannot be swapped between check and read; FIFOs and devices
// are refused without blocking.
tolve::Result<std::vector<std::uint8_t>> read_image_file(
    const std::string& path, const std::vector<std::filesystem::path>& roots);
// The folders from_path reads from for `identifier`: app_config and resource.
std::vector<std::filesystem::path> image_path_roots(const std::string& identifier);

// ---- paths

namespace paths {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
// `cwd` is used when no part is absolute (the process's working directory by default).
std::string resolve(const std::vector<std::string>& parts, const std::string& cwd = {});
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace paths

// The names resolve_directory takes.
inline constexpr std::string_view kDirectoryNames[] = {
    "audio", "cache", "config", "data", "local_data", "desktop", "document", "download",
    "executable", "font", "home", "picture", "public", "runtime", "template", "video",
    "resource", "temp", "app_config", "app_data", "app_local_data", "app_cache", "app_log",
};

// Where each directory lies, from the environment (XDG base directories; relative values are
// ignored, as the XDG rules say):
//   home         $HOME
//   cache        $XDG_CACHE_HOME, else ~/.cache
//   config       $XDG_CONFIG_HOME, else ~/.config
//   data, local_data      $XDG_DATA_HOME, else ~/.local/share
//   executable   $XDG_BIN_HOME, else ~/.local/bin
//   font         data/fonts
//   runtime      $XDG_RUNTIME_DIR (an error when unset)
//   audio, desktop, document, download, picture, public, template, video: the user folders
//                of config/user-dirs.dirs (XDG_MUSIC_DIR, ...), else ~/Music, ~/Desktop,
//                ~/Documents, ~/Downloads, ~/Pictures, ~/Public, ~/Templates, ~/Videos
//   resource     the folder of the running program file
//   temp         $TMPDIR, else /tmp
//   app_config, app_data, app_local_data, app_cache: config, data, local_data, cache followed
//                by "/" and the identifier; app_log: app_data followed by "/logs"
// `env` looks a variable up (std::getenv when empty).
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
tolve::Result<std::string> base_directory(std::string_view name, const std::string& identifier,
                                          const EnvLookup& env = {});

}  // namespace tolve::framework
