// What the window, web-view and image sets ask of the window system. The sets themselves are
// engine-neutral (argument rules, which window, answer shapes, the resource table); a back-end
// answers these questions and registers its answers with install_native_sets() before the
// start-up hook runs. Sizes and positions here are physical pixels.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/handles.h"
#include "framework/sets.h"
#include "tolve/result.h"

namespace tolve::framework::detail {

struct PixelRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PixelRect geometry;
  PixelRect work_area;
  double scale = 1;
};

// One window's state, read at once on the event-loop thread.
struct WindowInfo {
  std::string title;
  double scale = 1;
  PixelRect inner;  // content area, screen coordinates
  PixelRect outer;  // frame, screen coordinates
  PixelRect webview;  // the web view inside the content area
  bool fullscreen = false, minimized = false, maximized = false, focused = false;
  bool decorated = true, resizable = true, closable = true, visible = false, enabled = true;
  bool always_on_top = false;
  int monitor = -1;  // index into ScreenInfo::monitors, -1 when none
  bool dark_theme = false;
};

struct ScreenInfo {
  std::vector<MonitorInfo> monitors;
  int primary = -1;  // index, -1 when none
  std::int64_t cursor_x = 0, cursor_y = 0;
};

class NativeSets {
 public:
  virtual ~NativeSets() = default;
  // Event-loop thread only.
  virtual tolve::Result<WindowInfo> window(const NativeWebView& view) = 0;
  virtual tolve::Result<ScreenInfo> screen() = 0;
  virtual tolve::Result<void> toggle_devtools(const NativeWebView& view) = 0;
  // Any thread. `bytes` passed sniff_image_format and declared_image_size already.
  virtual tolve::Result<Image> decode(ImageFormat format, std::span<const std::uint8_t> bytes) = 0;
};

// Managed state that carries the back-end's answers.
struct NativeSetsSlot {
  std::shared_ptr<NativeSets> impl;
};

inline void install_native_sets(const AppHandle& app, std::shared_ptr<NativeSets> impl) {
  (void)app.manage(NativeSetsSlot{std::move(impl)});
}

}  // namespace tolve::framework::detail

namespace tolve::framework::gtk {
// The GTK back-end's answers (framework/gtk/sets_gtk.cpp).
void install_native_sets(const AppHandle& app);
}  // namespace tolve::framework::gtk
