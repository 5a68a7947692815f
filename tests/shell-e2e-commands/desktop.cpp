/*
 * Observes and drives the X11 desktop for end-to-end tests: window geometry and state,
 * screenshots, mouse clicks and the text of a page. The X11 queries each open a display connection
 * of their own and close it on return, so they share no connection, and a missing display shows as
 * an empty, zero or false result. Frame, work area and active window come from properties that the
 * window manager publishes, while input goes through the xdotool program. copy_page_text() ties
 * these together: it activates the window, clears the clipboard, sends the keys and polls for the
 * text.
 */
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>

#include <thread>

#include "test_support/process.h"

namespace tolve::e2e::desk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct XDisplay {
  Display* d = XOpenDisplay(nullptr);
  XDisplay() {
    // Xlib's default error handler ends the process. A window may vanish between two calls, so
    // errors are swallowed and show up as failed return values instead. The handler applies to the
    // whole process and stays set after this object is gone.
    if (d != nullptr) XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XDisplay() {
    if (d != nullptr) XCloseDisplay(d);
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  Atom atom(const char* name) const { return XInternAtom(d, name, False); }
};

std::vector<long> long_property(const XDisplay& x, Window w, const char* name, Atom type) {
  std::vector<long> out;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.d, w, x.atom(name), 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      // Format 32 data arrives as an array of long, which is 8 bytes wide on 64-bit Linux, so it
      // must not be read as 32-bit integers.
      auto* values = reinterpret_cast<long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

bool send_to_root(const XDisplay& x, Window w, const char* message, const std::vector<long>& values) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = x.atom(message);
  event.xclient.format = 32;
  for (std::size_t i = 0; i < values.size() && i < 5; ++i) event.xclient.data.l[i] = values[i];
  // Window manager requests go to the root window with these two masks, because the window manager
  // selects for them there.
  const Status sent = XSendEvent(x.d, DefaultRootWindow(x.d), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x.d);
  return sent != 0;
}

// The CLIPBOARD selection as UTF-8 text, asked for through a window of our own.
std::optional<std::string> read_clipboard(milliseconds timeout) {
  XDisplay x;
  if (x.d == nullptr) return std::nullopt;
  const Window w = XCreateSimpleWindow(x.d, DefaultRootWindow(x.d), 0, 0, 1, 1, 0, 0, 0);
  const Atom target = x.atom("UTF8_STRING");
  const Atom property = x.atom("E2E_CLIPBOARD");
  XConvertSelection(x.d, x.atom("CLIPBOARD"), target, property, w, CurrentTime);
  XFlush(x.d);
  const auto end = Clock::now() + timeout;
  std::optional<std::string> text;
  while (Clock::now() < end) {
    // Polling in slices of 50 ms keeps the deadline in force; XNextEvent() alone would block for
    // as long as the owner does not answer.
    if (XPending(x.d) == 0) {
      pollfd fd{ConnectionNumber(x.d), POLLIN, 0};
      (void)poll(&fd, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(x.d, &event);
    if (event.type != SelectionNotify) continue;
    if (event.xselection.property == None) break;  // nobody owns the clipboard
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x.d, w, property, 0, 1 << 20, True, AnyPropertyType, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      // An owner may answer in another type, for example INCR for large contents; such an answer
      // gives no text.
      if (actual == target && format == 8) text.emplace(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    break;
  }
  XDestroyWindow(x.d, w);
  return text;
}

}  // namespace

std::optional<Rect> client_rect(unsigned long id) {
  XDisplay x;
  if (x.d == nullptr) return std::nullopt;
  XWindowAttributes a;
  if (XGetWindowAttributes(x.d, id, &a) == 0) return std::nullopt;
  int rx = 0, ry = 0;
  Window child;
  // The attributes give a position relative to the parent, which is often the window manager's
  // frame, so the window's origin is translated to root coordinates.
  if (!XTranslateCoordinates(x.d, id, DefaultRootWindow(x.d), 0, 0, &rx, &ry, &child)) {
    return std::nullopt;
  }
  return Rect{rx, ry, a.width, a.height};
}

std::optional<Rect> work_area() {
  XDisplay x;
  if (x.d == nullptr) return std::nullopt;
  // The property lists x, y, width and height for each desktop in turn; the first four values are
  // those of the first desktop.
  auto v = long_property(x, DefaultRootWindow(x.d), "_NET_WORKAREA", XA_CARDINAL);
  if (v.size() < 4) return std::nullopt;
  return Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

std::optional<Extents> frame_extents(unsigned long id) {
  XDisplay x;
  if (x.d == nullptr) return std::nullopt;
  auto v = long_property(x, id, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (v.size() < 4) return std::nullopt;
  // The property's order is left, right, top, bottom, which the members of Extents have to follow.
  return Extents{v[0], v[1], v[2], v[3]};
}

std::optional<Rect> outer_rect(unsigned long id) {
  auto inner = client_rect(id);
  auto frame = frame_extents(id);
  if (!inner) return std::nullopt;
  // A window without published extents counts as frameless. Example: a client at 100,130 of
  // 800x600 with left 5, right 5, top 30 and bottom 5 gives 95,100 and 810x635.
  const Extents e = frame.value_or(Extents{});
  return Rect{inner->x - int(e.left), inner->y - int(e.top), inner->width + int(e.left + e.right),
              inner->height + int(e.top + e.bottom)};
}

unsigned long active_window() {
  XDisplay x;
  if (x.d == nullptr) return 0;
  auto v = long_property(x, DefaultRootWindow(x.d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return v.empty() ? 0 : static_cast<unsigned long>(v[0]);
}

bool iconify(unsigned long id) {
  XDisplay x;
  if (x.d == nullptr) return false;
  const Status done = XIconifyWindow(x.d, id, DefaultScreen(x.d));
  XFlush(x.d);
  // Nonzero means that the request was sent, not that the window is already iconic.
  return done != 0;
}

bool withdraw(unsigned long id) {
  XDisplay x;
  if (x.d == nullptr) return false;
  const Status done = XWithdrawWindow(x.d, id, DefaultScreen(x.d));
  XFlush(x.d);
  return done != 0;
}

std::optional<Screenshot> Screenshot::take() {
  XDisplay x;
  if (x.d == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(x.d);
  XWindowAttributes a;
  if (XGetWindowAttributes(x.d, root, &a) == 0) return std::nullopt;
  XImage* image = XGetImage(x.d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Screenshot shot;
  shot.width_ = a.width;
  shot.height_ = a.height;
  shot.rgb_.resize(std::size_t(a.width) * std::size_t(a.height) * 3);
  // Counts the zero bits below the channel: mask 0xFF0000 gives 16. The pixel is masked and
  // shifted but not scaled, so the full range 0 to 255 needs 8-bit channels.
  auto shift_of = [](unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
            bs = shift_of(image->blue_mask);
  std::size_t o = 0;
  for (int row = 0; row < a.height; ++row) {
    for (int col = 0; col < a.width; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      shot.rgb_[o++] = std::uint8_t((p & image->red_mask) >> rs);
      shot.rgb_[o++] = std::uint8_t((p & image->green_mask) >> gs);
      shot.rgb_[o++] = std::uint8_t((p & image->blue_mask) >> bs);
    }
  }
  XDestroyImage(image);
  return shot;
}

std::uint32_t Screenshot::pixel(int x, int y) const {
  // Outside the picture the answer is 0, the same as for a black pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const std::size_t o = (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3;
  return (std::uint32_t(rgb_[o]) << 16) | (std::uint32_t(rgb_[o + 1]) << 8) | rgb_[o + 2];
}

std::optional<Rect> Screenshot::find(std::uint32_t rgb, const Rect& within) const {
  // The box starts inside out, so the first match sets all four edges, and x1 stays -1 when
  // nothing matched. Matches at 3,4 and 5,4 give x 3, y 4, width 3, height 1.
  int x0 = within.x + within.width, y0 = within.y + within.height, x1 = -1, y1 = -1;
  for (int y = std::max(0, within.y); y < std::min(height_, within.y + within.height); ++y) {
    for (int x = std::max(0, within.x); x < std::min(width_, within.x + within.width); ++x) {
      if (pixel(x, y) != rgb) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return std::nullopt;
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool Screenshot::save_png(const std::filesystem::path& file) const {
  // The pixbuf borrows rgb_ without copying it, with rows packed at width * 3 bytes, so it must be
  // released while the Screenshot still exists.
  GdkPixbuf* pix = gdk_pixbuf_new_from_data(rgb_.data(), GDK_COLORSPACE_RGB, FALSE, 8, width_,
                                            height_, width_ * 3, nullptr, nullptr);
  if (pix == nullptr) return false;
  GError* err = nullptr;
  const gboolean saved = gdk_pixbuf_save(pix, file.c_str(), "png", &err, nullptr);
  if (err != nullptr) g_error_free(err);
  g_object_unref(pix);
  return saved != FALSE;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto done = test::run_process(argv, 10s);
  return done.ok() && !done.value().timed_out && done.value().exit_code == 0;
}

std::optional<std::string> copy_page_text(unsigned long id, milliseconds timeout) {
  {
    XDisplay x;
    if (x.d == nullptr) return std::nullopt;
    // _NET_ACTIVE_WINDOW from a pager (source 2), so that the window manager obeys at once.
    send_to_root(x, id, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
  }
  // One deadline covers both the wait for activation and the wait for the text.
  const auto end = Clock::now() + timeout;
  while (active_window() != id && Clock::now() < end) std::this_thread::sleep_for(50ms);
  {
    // Whatever an earlier copy left is given up first, so that only this copy's text counts.
    XDisplay x;
    if (x.d == nullptr) return std::nullopt;
    XSetSelectionOwner(x.d, x.atom("CLIPBOARD"), None, CurrentTime);
    // XSync() returns after the server has handled the change, so the clearing cannot overtake the
    // copy made by the keys sent next.
    XSync(x.d, False);
  }
  if (!xdotool({"key", "--clearmodifiers", "ctrl+a", "ctrl+c"})) return std::nullopt;
  // The page answers the copy asynchronously; ask until the clipboard has text.
  while (Clock::now() < end) {
    if (auto text = read_clipboard(1s); text && !text->empty()) return text;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

bool click(int x, int y) {
  return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

}  // namespace tolve::e2e::desk
