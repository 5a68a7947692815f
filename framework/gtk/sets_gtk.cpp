// The GTK back-end's answers for the window, web-view and image sets: window state and
// monitors from GTK/GDK, the inspector from WebKitGTK, decoding through gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "native.h"
#include "tolve/text.h"

namespace tolve::framework::gtk {

namespace {

using detail::PixelRect;

// Scales a rectangle from logical to physical pixels. Each value is widened to 64 bits before the
// multiplication, so large coordinates cannot overflow int: (10, 20, 800, 600) at scale 2 gives
// (20, 40, 1600, 1200).
PixelRect scaled(int x, int y, int w, int h, int scale) {
  return PixelRect{std::int64_t(x) * scale, std::int64_t(y) * scale, std::int64_t(w) * scale,
                   std::int64_t(h) * scale};
}

// Goes by the end of the lower-cased name, which covers both spellings: "Adwaita-dark" as a theme
// name and "Adwaita:dark" as a GTK_THEME value with a variant. Null counts as not dark.
bool names_dark(const char* text) {
  if (!text) return false;
  const std::string t = tolve::ascii::lower(text);
  return t.ends_with("-dark") || t.ends_with(":dark");
}

// A dark GTK_THEME settles the answer before the settings are read, since that variable overrides
// the configured theme. Otherwise either the prefer-dark switch or a dark theme name is enough.
bool dark_theme(GtkSettings* settings) {
  if (names_dark(std::getenv("GTK_THEME"))) return true;
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  bool dark = prefer_dark || names_dark(name);
  // g_object_get hands out a copy of the string, so it is freed here, after names_dark has read
  // it. g_free accepts null, the case when no theme name is set.
  g_free(name);
  return dark;
}

// Turns a monitor into its position in the display's list, the same order in which screen() fills
// its monitors. -1 stands for a null monitor or one that is not listed.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  if (!monitor) return -1;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  return -1;
}

constexpr const char* kDevtoolsOpen = "fw-devtools-open";

// Runs when the inspector closes, also when the user closes it by hand. Without it the open mark
// would stay set and the next toggle would try to close an inspector that is already gone.
void inspector_closed(WebKitWebInspector* inspector, gpointer) {
  g_object_set_data(G_OBJECT(inspector), kDevtoolsOpen, nullptr);
}

// Answers queries straight from GTK, GDK and WebKit and keeps no fields of its own; the one thing
// remembered between calls, whether the inspector is open, is stored on the inspector object
// itself.
class GtkNativeSets final : public detail::NativeSets {
 public:
  tolve::Result<detail::WindowInfo> window(const NativeWebView& view) override {
    if (!view.window || !view.webview) return tolve::error("the window is gone");
    GtkWindow* win = static_cast<GtkWindow*>(view.window);
    GtkWidget* widget = GTK_WIDGET(win);
    GtkWidget* webview = static_cast<GtkWidget*>(view.webview);
    detail::WindowInfo i;
    int scale = gtk_widget_get_scale_factor(widget);
    i.scale = scale;
    const char* title = gtk_window_get_title(win);
    i.title = title ? title : "";
    GdkWindow* gw = gtk_widget_get_window(widget);
    // The GdkWindow is null until the widget is realized. The four state flags then read as false.
    GdkWindowState st = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
    i.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    i.minimized = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
    i.maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    i.always_on_top = (st & GDK_WINDOW_STATE_ABOVE) != 0;
    i.focused = gtk_window_is_active(win);
    i.decorated = gtk_window_get_decorated(win);
    i.resizable = gtk_window_get_resizable(win);
    i.closable = gtk_window_get_deletable(win);
    i.visible = gtk_widget_get_visible(widget);
    i.enabled = gtk_widget_is_sensitive(widget);
    // Once realized, the inner rectangle comes from the window's origin and size, and the outer
    // one from the frame extents, which include the window manager's decorations.
    if (gw) {
      int x = 0, y = 0;
      gdk_window_get_origin(gw, &x, &y);
      i.inner = scaled(x, y, gdk_window_get_width(gw), gdk_window_get_height(gw), scale);
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gw, &frame);
      i.outer = scaled(frame.x, frame.y, frame.width, frame.height, scale);
    } else {
      // Before that there is no frame to measure, so GTK's own position and size serve for both
      // rectangles.
      int x = 0, y = 0, w = 0, h = 0;
      gtk_window_get_position(win, &x, &y);
      gtk_window_get_size(win, &w, &h);
      i.inner = i.outer = scaled(x, y, w, h, scale);
    }
    int wx = 0, wy = 0;
    // The web view's rectangle is relative to the window widget, not to the screen. The
    // translation fails when the widgets are not realized, and the offset then falls back to 0, 0.
    if (!gtk_widget_translate_coordinates(webview, widget, 0, 0, &wx, &wy)) wx = wy = 0;
    GtkAllocation a{};
    gtk_widget_get_allocation(webview, &a);
    i.webview = scaled(wx, wy, a.width, a.height, scale);
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (gw) i.monitor = monitor_index(display, gdk_display_get_monitor_at_window(display, gw));
    i.dark_theme = dark_theme(gtk_widget_get_settings(widget));
    return i;
  }

  tolve::Result<detail::ScreenInfo> screen() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return tolve::error("no display is open");
    detail::ScreenInfo s;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g{}, wa{};
      gdk_monitor_get_geometry(m, &g);
      gdk_monitor_get_workarea(m, &wa);
      int scale = gdk_monitor_get_scale_factor(m);
      detail::MonitorInfo info;
      // The model may be null; the monitor then keeps its default name and still takes its place
      // in the list, so that the indices stay aligned.
      if (const char* model = gdk_monitor_get_model(m)) info.name = model;
      info.geometry = scaled(g.x, g.y, g.width, g.height, scale);
      info.work_area = scaled(wa.x, wa.y, wa.width, wa.height, scale);
      info.scale = scale;
      s.monitors.push_back(std::move(info));
    }
    s.primary = monitor_index(display, gdk_display_get_primary_monitor(display));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      GdkMonitor* at = gdk_display_get_monitor_at_point(display, x, y);
      // The pointer position is logical and is multiplied by the scale of the monitor under it:
      // (700, 300) on a monitor of scale 2 becomes (1400, 600).
      int scale = at ? gdk_monitor_get_scale_factor(at) : 1;
      s.cursor_x = std::int64_t(x) * scale;
      s.cursor_y = std::int64_t(y) * scale;
    }
    return s;
  }

  tolve::Result<void> toggle_devtools(const NativeWebView& view) override {
    if (!view.webview) return tolve::error("the web view is gone");
    WebKitWebView* wv = WEBKIT_WEB_VIEW(view.webview);
    WebKitSettings* settings = webkit_web_view_get_settings(wv);
    // The inspector is available only with the developer extras on, so they are switched on at the
    // first use and stay on.
    if (!webkit_settings_get_enable_developer_extras(settings))
      webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(wv);
    // The mark makes the signal connection happen once per inspector; without it each toggle would
    // add another handler.
    if (!g_object_get_data(G_OBJECT(inspector), "fw-devtools-watched")) {
      g_object_set_data(G_OBJECT(inspector), "fw-devtools-watched", GINT_TO_POINTER(1));
      g_signal_connect(inspector, "closed", G_CALLBACK(inspector_closed), nullptr);
    }
    if (g_object_get_data(G_OBJECT(inspector), kDevtoolsOpen)) {
      g_object_set_data(G_OBJECT(inspector), kDevtoolsOpen, nullptr);
      webkit_web_inspector_close(inspector);
    } else {
      g_object_set_data(G_OBJECT(inspector), kDevtoolsOpen, GINT_TO_POINTER(1));
      webkit_web_inspector_show(inspector);
    }
    return tolve::success();
  }

  tolve::Result<Image> decode(ImageFormat format, std::span<const std::uint8_t> bytes) override {
    // Only the loader of the sniffed format runs: no other loader sees page-given bytes.
    const char* type = "png";
    switch (format) {
      case ImageFormat::kPng: type = "png"; break;
      case ImageFormat::kJpeg: type = "jpeg"; break;
      case ImageFormat::kGif: type = "gif"; break;
      case ImageFormat::kBmp: type = "bmp"; break;
    }
    GError* err = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &err);
    if (!loader) {
      std::string msg = err ? err->message : "no loader";
      if (err) g_error_free(err);
      return tolve::error("cannot decode " + std::string(type) + ": " + msg);
    }
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err);
    // A loader must be closed before its last reference goes, even after a failed write. In that
    // case err is already filled, and GLib does not allow a second error to be written over it,
    // hence the null.
    bool closed = gdk_pixbuf_loader_close(loader, ok ? &err : nullptr);
    if (!ok || !closed) {
      std::string msg = err ? err->message : "the data is malformed";
      if (err) g_error_free(err);
      g_object_unref(loader);
      return tolve::error("cannot decode the image: " + msg);
    }
    // The pixbuf belongs to the loader, so the loader is released only after the pixels have been
    // copied, or on an early return.
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!pb || gdk_pixbuf_get_bits_per_sample(pb) != 8 ||
        gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB) {
      g_object_unref(loader);
      return tolve::error("cannot decode the image: no 8-bit RGB pixels");
    }
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    // The size is checked before the buffer is allocated, and the channel count before the loop
    // reads p[2] or p[3].
    if (w <= 0 || h <= 0 || channels < (alpha ? 4 : 3) ||
        !check_image_size(std::uint64_t(w), std::uint64_t(h)).ok()) {
      g_object_unref(loader);
      return tolve::error("cannot decode the image: unexpected pixel layout or size");
    }
    Image img;
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(h);
    img.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
    const guint8* px = gdk_pixbuf_read_pixels(pb);
    std::uint8_t* out = img.rgba.data();
    for (int y = 0; y < h; ++y) {
      // Rows are found by stride, not by width times channels, because they may be padded: 5 RGB
      // pixels take 15 bytes, but the row can span 16.
      const guint8* row = px + std::size_t(y) * std::size_t(stride);
      for (int x = 0; x < w; ++x, out += 4) {
        const guint8* p = row + std::size_t(x) * std::size_t(channels);
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        // An image without alpha becomes fully opaque.
        out[3] = alpha ? p[3] : 255;
      }
    }
    g_object_unref(loader);
    return img;
  }
};

}  // namespace

void install_native_sets(const AppHandle& app) {
  detail::install_native_sets(app, std::make_shared<GtkNativeSets>());
}

}  // namespace tolve::framework::gtk
