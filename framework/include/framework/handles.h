// Handles of the running application, its windows and their web views.
//
// Every handle is a small value that may be copied and moved to any thread. An operation
// called on the event-loop thread runs at once; called from any other thread it is posted to
// the loop and the caller waits for its result. When the window, the web view or the event
// loop is gone, the operation fails with an error text ("window `x` is gone",
// "the event loop is gone"); it never hangs on a dead loop and never touches freed memory.
//
// Do not wait on the event-loop thread for another thread that itself uses a handle (a
// blocking job that calls window.show()): the loop cannot answer while it waits.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "framework/events.h"
#include "framework/json.h"
#include "framework/navigation.h"
#include "tolve/result.h"
#include "url/url.h"

namespace tolve::framework {

class Context;
class WindowHandle;
class WebViewHandle;
class WindowBuilder;

class AppHandle;
namespace detail {
class AppCore;
std::shared_ptr<AppCore> core_of(const AppHandle& app);
}  // namespace detail

// What a window with a web view opens first.
class Address {
 public:
  // A remote page, e.g. https://app.example/start.
  static Address external(const tolve::url::Url& u) { return Address(false, u.href()); }
  // A page of the asset table, e.g. local("index.html") or local("/sub/page.html").
  static Address local(std::string_view path);
  // Nothing yet: the web view is built empty and loads nothing until it is first navigated.
  // Its engine starts at once all the same, so that the first navigation need not wait for it.
  static Address none() { return Address(false, {}); }

  bool is_local() const { return local_; }
  bool is_none() const { return !local_ && value_.empty(); }
  // The external URL, or the asset path ("/index.html").
  const std::string& value() const { return value_; }

 private:
  Address(bool local, std::string value) : local_(local), value_(std::move(value)) {}
  bool local_;
  std::string value_;
};

// A window event, delivered on the event-loop thread to the window's handlers.
struct WindowEvent {
  enum class Kind { kFocused, kUnfocused, kResized, kMoved, kCloseRequested, kDestroyed };
  Kind kind;
  int width = 0, height = 0;  // kResized: the new inner size (logical pixels)
  int x = 0, y = 0;           // kMoved: the new outer position (logical pixels)
};
using WindowEventHandler = std::function<void(const WindowEvent&)>;

// A snapshot of a window's state (logical pixels).
struct WindowState {
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  int inner_width = 0, inner_height = 0;
  int x = 0, y = 0;                    // outer position
  int outer_width = 0, outer_height = 0;
  int monitor_x = 0, monitor_y = 0, monitor_width = 0, monitor_height = 0;  // work area
  int scale = 1;
};

// The engine's own objects of one web view, handed to WebViewHandle::run_on_native on the
// event-loop thread. On the GTK back-end `webview` is a WebKitWebView* and `window` a
// GtkWindow*; they are valid only during the call.
struct NativeWebView {
  void* webview = nullptr;
  void* window = nullptr;
};

using NavigationHandler = std::function<void(WebViewHandle, const NavigationCompleted&)>;

class WebViewHandle {
 public:
  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }
  // The window that holds this web view (every web view of this framework has one).
  tolve::Result<WindowHandle> window() const;

  // The address the web view shows now.
  tolve::Result<std::string> url() const;
  // Starts loading `u` in the main frame; does not wait for the load.
  tolve::Result<void> navigate(const tolve::url::Url& u) const;
  // Starts loading a remote page or a page of the asset table (Address::none() loads nothing).
  tolve::Result<void> navigate(const Address& address) const;
  // Shows `html` as a page of its own (its address is about:blank), as after a navigation.
  tolve::Result<void> navigate_to_string(std::string html) const;
  // Removes every kind of stored web data (cookies, storage, caches) of the application's
  // web views. Off the loop thread the call returns when the engine has finished.
  tolve::Result<void> clear_all_browsing_data() const;
  // As above without waiting, from any thread: starts the clearing and returns; `done` runs
  // on the event-loop thread once the engine has finished, with its result. Fails, and `done`
  // never runs, when the web view or the loop is gone.
  tolve::Result<void> clear_all_browsing_data(std::function<void(tolve::Result<void>)> done) const;
  // Runs `script` in the main frame; the result is not awaited.
  tolve::Result<void> eval(std::string script) const;

  // Whether a failed navigation shows the engine's own error page (on by default).
  tolve::Result<void> set_builtin_error_page(bool enabled) const;
  // Adds a handler called on the loop thread for each finished main-frame navigation.
  tolve::Result<void> on_navigation_completed(NavigationHandler handler) const;
  // Queues `fn` to run with the native web view on the event-loop thread (also when called
  // on that thread: it runs after the current callback). Fails when the web view or the loop
  // is gone at the time of the request.
  tolve::Result<void> run_on_native(std::function<void(NativeWebView)> fn) const;

 private:
  friend class detail::AppCore;
  friend class WindowHandle;
  WebViewHandle(std::shared_ptr<detail::AppCore> core, std::uint64_t id, std::string label)
      : core_(std::move(core)), id_(id), label_(std::move(label)) {}
  std::shared_ptr<detail::AppCore> core_;
  std::uint64_t id_;
  std::string label_;
};

class WindowHandle {
 public:
  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }
  WebViewHandle webview() const { return WebViewHandle(core_, id_, label_); }

  tolve::Result<void> show() const;
  tolve::Result<void> hide() const;
  tolve::Result<void> set_focus() const;
  tolve::Result<void> maximize() const;
  tolve::Result<void> unmaximize() const;
  tolve::Result<void> set_fullscreen(bool on) const;
  tolve::Result<void> set_decorations(bool on) const;
  tolve::Result<void> set_title(std::string title) const;
  // Inner (content) size in logical pixels. While the window is maximized or fullscreen the
  // size is kept and applied as soon as the window is back in its normal state.
  tolve::Result<void> set_inner_size(double width, double height) const;
  // Centres the window on the work area of its monitor (after a pending resize, if any).
  tolve::Result<void> center() const;
  // Closes the window and its web view (as the user would: handlers get kCloseRequested,
  // then kDestroyed).
  tolve::Result<void> close() const;
  tolve::Result<WindowState> state() const;
  // Adds a handler for this window's events; it lives as long as the window.
  tolve::Result<void> on_event(WindowEventHandler handler) const;

 private:
  friend class detail::AppCore;
  WindowHandle(std::shared_ptr<detail::AppCore> core, std::uint64_t id, std::string label)
      : core_(std::move(core)), id_(id), label_(std::move(label)) {}
  std::shared_ptr<detail::AppCore> core_;
  std::uint64_t id_;
  std::string label_;
};

// The running application. Copy it anywhere.
class AppHandle {
 public:
  const Context& context() const;

  // Asks the event loop to end; App::run then ends the process with `code`. Fails when the
  // loop is gone.
  tolve::Result<void> exit(int code) const;
  // For a forced exit when exit() could not be delivered: stops taking IPC calls and flushes
  // the standard streams, so that the caller can end the process itself.
  void cleanup_before_exit() const;

  // Sends an event to every web view that listens for `name`, then to in-process listeners.
  tolve::Result<void> emit(std::string_view name, const Json& payload) const;
  // As emit, for a payload whose members must reach the pages in the order they were added.
  tolve::Result<void> emit_ordered(std::string_view name, const nlohmann::ordered_json& payload) const;
  // Sends an event only to the web view labelled `target` (and to in-process listeners that
  // listen for that target or for any target).
  tolve::Result<void> emit_to(std::string_view target, std::string_view name,
                              const Json& payload) const;
  // Adds an in-process listener; `target` empty means "every target". Gives the listener id.
  tolve::Result<std::uint64_t> listen(std::string_view name, EventListener fn,
                                      std::string_view target = {}) const;
  void unlisten(std::uint64_t id) const;

  // A window-with-web-view builder (see WindowBuilder).
  WindowBuilder window_builder(std::string label, Address address) const;
  // The window labelled `label`.
  tolve::Result<WindowHandle> window(std::string_view label) const;
  tolve::Result<std::vector<WindowHandle>> windows() const;

  // Managed state, one value per type. manage() gives false (and drops `value`) when a value
  // of that type is already registered. The value is shared by every thread: T must do its
  // own locking.
  template <class T>
  bool manage(T value) const {
    return manage_erased(typeid(T), std::make_shared<T>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(typeid(T)));
  }

  bool on_loop_thread() const;

 private:
  friend class detail::AppCore;
  friend class WindowBuilder;
  friend std::shared_ptr<detail::AppCore> detail::core_of(const AppHandle& app);
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_erased(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

// Settings of one window with its web view (one unit: the web view bears the window's label).
struct WindowSpec {
  std::string label;
  Address address = Address::local("index.html");
  std::string title;
  double width = 800, height = 600;                       // inner size, logical pixels
  std::optional<std::pair<double, double>> min_size;      // minimum inner size
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool resizable = true;
  // Scripts for the main frame only, injected at document start, before the page's own
  // scripts, after the framework's bridge and the context's global scripts; again for every
  // new document of the main frame.
  std::vector<std::string> init_scripts;
};

class WindowBuilder {
 public:
  WindowBuilder& title(std::string t) { spec_.title = std::move(t); return *this; }
  WindowBuilder& inner_size(double w, double h) { spec_.width = w; spec_.height = h; return *this; }
  WindowBuilder& min_inner_size(double w, double h) { spec_.min_size = {w, h}; return *this; }
  WindowBuilder& maximized(bool on) { spec_.maximized = on; return *this; }
  WindowBuilder& visible(bool on) { spec_.visible = on; return *this; }
  WindowBuilder& focused(bool on) { spec_.focused = on; return *this; }
  WindowBuilder& decorations(bool on) { spec_.decorations = on; return *this; }
  WindowBuilder& resizable(bool on) { spec_.resizable = on; return *this; }
  WindowBuilder& init_script(std::string s) { spec_.init_scripts.push_back(std::move(s)); return *this; }

  const WindowSpec& spec() const { return spec_; }

  // Creates the window and its web view on the event-loop thread (posted and awaited from
  // other threads). Fails when the label is taken by another window or web view, is empty,
  // or the loop is gone.
  tolve::Result<WindowHandle> build() const;

 private:
  friend class AppHandle;
  WindowBuilder(AppHandle app, WindowSpec spec) : app_(std::move(app)), spec_(std::move(spec)) {}
  AppHandle app_;
  WindowSpec spec_;
};

}  // namespace tolve::framework
