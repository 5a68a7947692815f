// What the shell's end-to-end command tests need of the private display beyond the shared
// support's window queries: where a window stands, its frame, the active window, hiding a
// window as a user or another program would, screenshots, and the text of a page as the user
// would copy it.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolve::e2e::desk {

using std::chrono::milliseconds;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int center_x() const { return x + width / 2; }
  int center_y() const { return y + height / 2; }
};

// The client window (the window's inner area) in root coordinates.
std::optional<Rect> client_rect(unsigned long id);
// The work area of the first desktop (_NET_WORKAREA): the screen less the window manager's panels.
std::optional<Rect> work_area();

// The window manager's frame around a client (_NET_FRAME_EXTENTS); all 0 without decorations.
struct Extents {
  long left = 0, right = 0, top = 0, bottom = 0;
};
std::optional<Extents> frame_extents(unsigned long id);
// The client rectangle grown by its frame.
std::optional<Rect> outer_rect(unsigned long id);

// The window that has the input focus as the window manager says (_NET_ACTIVE_WINDOW).
unsigned long active_window();

// Minimizes the window as a user would (WM_CHANGE_STATE to IconicState).
bool iconify(unsigned long id);
// Withdraws the window as another program could: unmapped, and the window manager told so.
bool withdraw(unsigned long id);

// A picture of the whole screen.
class Screenshot {
 public:
  static std::optional<Screenshot> take();
  int width() const { return width_; }
  int height() const { return height_; }
  // The red, green and blue values at (x, y) as 0xRRGGBB.
  std::uint32_t pixel(int x, int y) const;
  // The bounding box of every pixel of exactly `rgb` inside `within`; nothing when none has it.
  std::optional<Rect> find(std::uint32_t rgb, const Rect& within) const;
  bool save_png(const std::filesystem::path& file) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgb_;  // 3 bytes a pixel, rows top to bottom
};

// Runs xdotool with `args`; true when it ended with exit code 0.
bool xdotool(const std::vector<std::string>& args);
// Gives window `id` the focus, selects everything of its page and copies it (Ctrl+A, Ctrl+C),
// then reads the clipboard: the page's text as the user would paste it.
std::optional<std::string> copy_page_text(unsigned long id, milliseconds timeout);
// A click with the first mouse button at (x, y) of the screen.
bool click(int x, int y);

}  // namespace tolve::e2e::desk
