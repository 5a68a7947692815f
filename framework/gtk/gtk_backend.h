// The GTK 3 / WebKitGTK back-end: one GtkWindow per web view, one shared web context, the
// "ipc" scheme for calls and the "app" scheme for the local assets.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core.h"
#include "framework/navigation.h"

namespace tolve::framework::gtk {

inline constexpr const char* kLocalScheme = "app";
inline constexpr const char* kLocalOrigin = "app://localhost";
inline constexpr const char* kIpcScheme = "ipc";
// The script world of the bridge's native end and its message handler.
inline constexpr const char* kBridgeWorld = "fw-bridge";
inline constexpr const char* kBridgeHandler = "__fw_ipc";
// The answer to an admitted request sent to the IPC scheme directly.
inline constexpr const char* kBridgeOnlyText = "IPC calls must come through window.__SHELL__";

// The bridge's native end (run in kBridgeWorld) and its page half (window.__SHELL__).
std::string_view bridge_script();
std::string_view bridge_page_script();

// Maps a WebKitGTK load failure onto the web error status numbers. `tls_flags` are the
// certificate errors reported for the same load (0 when none).
WebErrorStatus map_load_error(const GError* error, GTlsCertificateFlags tls_flags);

class GtkBackend;

struct View {
  GtkBackend* backend = nullptr;
  std::uint64_t id = 0;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  std::vector<WindowEventHandler> window_handlers;
  std::vector<NavigationHandler> navigation_handlers;
  bool builtin_error_page = true;
  bool load_failed = false;
  bool in_load_failed = false;
  // The engine loads its error page next (it may finish after a newer navigation was asked
  // for); that load is no navigation of its own and reports nothing.
  bool error_page_pending = false;
  GTlsCertificateFlags tls_flags = GTlsCertificateFlags(0);
  bool maximized = false, fullscreen = false;
  int last_w = -1, last_h = -1, last_x = INT32_MIN, last_y = INT32_MIN;
  // A size asked for while maximized or fullscreen, applied once the window is back to normal.
  std::optional<std::pair<int, int>> pending_size;
  bool pending_center = false;
  // Un-maximize / un-fullscreen asked for and not yet confirmed by the window manager.
  bool want_unmaximize = false, want_unfullscreen = false;
  // Until this time (monotonic, µs) the window is kept centred: decorations come back and
  // sizes settle a little after the requests, so the first position can be off.
  gint64 center_until = 0;
  std::optional<std::pair<int, int>> requested_size;  // last size asked of the window system
};

class GtkBackend final : public detail::Backend {
 public:
  explicit GtkBackend(std::shared_ptr<detail::AppCore> core);
  ~GtkBackend() override;

  // Creates the web context and registers the schemes; fails when WebKit cannot be set up.
  tolve::Result<void> init();
  // Runs the loop until quit(); then destroys every window.
  void run();
  void destroy_all();

  std::string local_origin() const override { return kLocalOrigin; }
  tolve::Result<void> create_window(std::uint64_t id, const WindowSpec& spec) override;
  tolve::Result<void> window_op(std::uint64_t id, detail::WindowOp op) override;
  tolve::Result<void> set_title(std::uint64_t id, const std::string& title) override;
  tolve::Result<void> set_inner_size(std::uint64_t id, int w, int h) override;
  tolve::Result<WindowState> window_state(std::uint64_t id) override;
  tolve::Result<void> add_window_handler(std::uint64_t id, WindowEventHandler h) override;
  tolve::Result<std::string> webview_url(std::uint64_t id) override;
  tolve::Result<void> navigate(std::uint64_t id, const std::string& u) override;
  tolve::Result<void> navigate_to_string(std::uint64_t id, const std::string& html) override;
  tolve::Result<void> clear_browsing_data(std::uint64_t id,
                                          std::function<void(tolve::Result<void>)> done) override;
  tolve::Result<void> eval(std::uint64_t id, const std::string& js) override;
  tolve::Result<void> deliver(std::uint64_t id, const std::string& js) override;
  tolve::Result<void> set_builtin_error_page(std::uint64_t id, bool on) override;
  tolve::Result<void> add_navigation_handler(std::uint64_t id, NavigationHandler h) override;
  tolve::Result<NativeWebView> native(std::uint64_t id) override;
  void quit() override;

  // Signal plumbing (called by the static callbacks).
  void on_ipc(WebKitURISchemeRequest* request);
  void on_message(View* v, JSCValue* message, WebKitScriptMessageReply* reply);
  void on_asset(WebKitURISchemeRequest* request);
  void window_destroyed(View* v);
  void dispatch(View* v, const WindowEvent& ev);
  void navigation_completed(View* v, NavigationCompleted nc);
  void apply_geometry(View* v);
  void keep_centred(View* v);
  void recenter_if_due(View* v);
  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  View* find(std::uint64_t id);
  void trust_certificates();

  std::shared_ptr<detail::AppCore> core_;
  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::map<std::uint64_t, std::unique_ptr<View>> views_;
  bool had_window_ = false;
};

}  // namespace tolve::framework::gtk
