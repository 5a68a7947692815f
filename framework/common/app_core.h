// The engine-neutral heart of the framework: windows registry, IPC routing, access check,
// answering, events and managed state. A back-end (framework/gtk/) implements Backend and
// feeds IPC requests in through AppCore::handle_ipc.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "framework/app.h"
#include "framework/context.h"
#include "framework/handles.h"
#include "framework/invoke.h"
#include "loop.h"

namespace tolve::framework::detail {

// A page may register at most this many event listeners at a time (per web view).
inline constexpr std::size_t kMaxPageListeners = 10000;

enum class WindowOp {
  kShow, kHide, kFocus, kMaximize, kUnmaximize, kFullscreenOn, kFullscreenOff,
  kDecorationsOn, kDecorationsOff, kCenter, kClose,
};

// A window size as every back-end receives it: whole logical pixels, rounded, from 1 to 32767
// (what window systems take); a size that is not a finite number becomes 1.
int window_pixels(double v);

// What a back-end provides. Every method runs on the event-loop thread and may assume that
// the id names a live window (AppCore checks before calling). The sizes it is given (the
// spec's inner and minimum sizes, set_inner_size) have been through window_pixels.
class Backend {
 public:
  virtual ~Backend() = default;
  // The origin that the engine reports for frames of the local page ("app://localhost").
  virtual std::string local_origin() const = 0;
  // Creates the window and its web view under `id` (already registered with the label).
  virtual tolve::Result<void> create_window(std::uint64_t id, const WindowSpec& spec) = 0;
  virtual tolve::Result<void> window_op(std::uint64_t id, WindowOp op) = 0;
  virtual tolve::Result<void> set_title(std::uint64_t id, const std::string& title) = 0;
  virtual tolve::Result<void> set_inner_size(std::uint64_t id, int w, int h) = 0;
  virtual tolve::Result<WindowState> window_state(std::uint64_t id) = 0;
  virtual tolve::Result<void> add_window_handler(std::uint64_t id, WindowEventHandler h) = 0;
  virtual tolve::Result<std::string> webview_url(std::uint64_t id) = 0;
  virtual tolve::Result<void> navigate(std::uint64_t id, const std::string& u) = 0;
  virtual tolve::Result<void> navigate_to_string(std::uint64_t id, const std::string& html) = 0;
  // Starts clearing; `done` runs on the loop thread when the engine has finished.
  virtual tolve::Result<void> clear_browsing_data(std::uint64_t id,
                                                  std::function<void(tolve::Result<void>)> done) = 0;
  virtual tolve::Result<void> eval(std::uint64_t id, const std::string& js) = 0;
  // Runs an event delivery script (delivery_script) where the page bridge's native end
  // lives; a back-end without a world of its own runs it as eval does.
  virtual tolve::Result<void> deliver(std::uint64_t id, const std::string& js) { return eval(id, js); }
  virtual tolve::Result<void> set_builtin_error_page(std::uint64_t id, bool on) = 0;
  virtual tolve::Result<void> add_navigation_handler(std::uint64_t id, NavigationHandler h) = 0;
  virtual tolve::Result<NativeWebView> native(std::uint64_t id) = 0;
  // Ends the event loop (the process then ends with the core's exit code).
  virtual void quit() = 0;
};

// The answer channel of one call.
struct CallState {
  std::mutex m;
  std::string command;
  bool answered = false;
  bool in_handler = false;  // the framework still decides about an unanswered drop
  bool dropped = false;     // the last responder went away while in_handler
  // Delivers the answer body (JSON text) to the page: ok -> resolve, !ok -> reject.
  std::function<void(bool ok, std::string body)> sink;

  // Answers once; gives false when the call was already answered.
  bool answer(bool ok, const Json& value);
};

// One IPC request as the back-end hands it over (on the loop thread).
struct IpcRequest {
  std::uint64_t webview_id = 0;
  std::optional<std::string> origin;  // the Origin header of the request, if any
  std::string command;
  bool bytes = false;                 // the body is raw bytes, not JSON text
  std::string body;
  // When set, the body is instead the bytes that `body_view` names, kept alive by it (a
  // large body is then not copied on its way in).
  std::shared_ptr<const void> body_owner;
  std::string_view body_view;
  std::string_view body_text() const { return body_owner ? body_view : std::string_view(body); }
  std::optional<std::string> body_error;  // the body could not be read (too large, ...)
  std::function<void(bool ok, std::string body)> reply;  // called exactly once, any thread
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Context context, InvokeHandler invoke,
          std::map<std::string, CommandSet, std::less<>> sets);

  const Context& context() const { return context_; }
  Loop& loop() { return loop_; }
  Backend* backend() const { return backend_; }
  void set_backend(Backend* b) { backend_ = b; }

  AppHandle handle() { return AppHandle(shared_from_this()); }
  WindowHandle window_handle(std::uint64_t id, std::string label) {
    return WindowHandle(shared_from_this(), id, std::move(label));
  }
  WebViewHandle webview_handle(std::uint64_t id, std::string label) {
    return WebViewHandle(shared_from_this(), id, std::move(label));
  }

  // ---- windows registry (any thread)
  // Reserves `label` for a new window; fails when it is taken or empty.
  tolve::Result<std::uint64_t> reserve(const std::string& label);
  void release(std::uint64_t id);  // the window is gone
  bool has(std::uint64_t id) const;
  std::optional<std::string> label_of(std::uint64_t id) const;
  std::optional<std::uint64_t> id_of(std::string_view label) const;
  std::vector<std::pair<std::uint64_t, std::string>> all() const;
  std::size_t window_count() const;
  static std::string gone_text(std::string_view label);

  // Runs `fn` on the loop thread for window `id`, failing with the gone text when the window
  // no longer exists.
  template <class T>
  tolve::Result<T> on_window(std::uint64_t id, const std::string& label,
                             std::function<tolve::Result<T>(Backend&)> fn) {
    auto self = shared_from_this();
    return loop_.call<T>([self, id, label, fn = std::move(fn)]() -> tolve::Result<T> {
      if (!self->has(id) || !self->backend_) return tolve::error(gone_text(label));
      return fn(*self->backend_);
    });
  }

  // ---- IPC (loop thread)
  // The caller of a request as the access check judged it.
  struct Admission {
    std::string label;
    CallerOrigin origin;
    MatchedEntries matched;
  };
  // Judges the caller of `req` (its web view, its Origin, the capability table) without
  // looking at the body: the refusal text ("Command X not allowed by ACL", ...) or the
  // admission. A back-end asks this before it reads a body, so a caller that would be refused
  // cannot make it read anything.
  tolve::Result<Admission> admit_ipc(const IpcRequest& req) const;
  void handle_ipc(IpcRequest req);
  bool accepting() const { return accepting_.load(); }
  void stop_accepting() { accepting_.store(false); }

  // ---- events (any thread)
  tolve::Result<void> emit(std::optional<std::string_view> target, std::string_view name,
                           const Json& payload);
  // As emit, with the payload already written as ASCII-only JSON text for the pages.
  tolve::Result<void> emit_text(std::optional<std::string_view> target, std::string_view name,
                                const std::string& payload_text, const Json& payload);
  // A page listener is bound to the document that listened (`document`: the token that the
  // bridge made for it); its deliveries carry the token, and the bridge drops a delivery
  // that reaches another document.
  tolve::Result<void> listen_page(std::uint64_t webview, std::string_view name,
                                  std::string_view document, std::uint64_t id);
  void unlisten_page(std::uint64_t webview, std::string_view name, std::string_view document,
                     std::uint64_t id);
  void drop_page_listeners(std::uint64_t webview);
  tolve::Result<std::uint64_t> listen(std::string_view name, EventListener fn,
                                      std::string_view target);
  void unlisten(std::uint64_t id);

  // ---- state (any thread)
  bool manage(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> state(std::type_index type) const;

  // ---- exit
  void set_exit_code(int code) { exit_code_.store(code); }
  int exit_code() const { return exit_code_.load(); }

 private:
  void handle_ipc_checked(IpcRequest& req);
  void route(Invoke call, const std::shared_ptr<CallState>& state);

  Context context_;
  InvokeHandler invoke_;
  std::map<std::string, CommandSet, std::less<>> sets_;
  Loop loop_;
  Backend* backend_ = nullptr;
  std::atomic<bool> accepting_{true};
  std::atomic<int> exit_code_{0};

  mutable std::mutex views_m_;
  std::uint64_t next_view_ = 1;
  std::map<std::uint64_t, std::string> views_;

  mutable std::mutex events_m_;
  std::uint64_t next_listener_ = 1;
  // webview id -> event name -> (document token, listener id) registered by its pages
  using PageListeners = std::set<std::pair<std::string, std::uint64_t>, std::less<>>;
  std::map<std::uint64_t, std::map<std::string, PageListeners, std::less<>>> page_;
  struct Native {
    std::string name;
    std::string target;
    EventListener fn;
  };
  std::map<std::uint64_t, Native> native_;

  mutable std::mutex state_m_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace tolve::framework::detail
