// One IPC call from a page, as command handlers receive it, and the one-shot responder that
// answers it.
//
// Every call is answered exactly once: by the handler through its responder (at once or later,
// from any thread), or by the framework ("Command X not found" when the handler returns false
// without answering; "Command X ended without an answer" when the last responder of a handled
// call is dropped unanswered). A second answer is ignored.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "framework/acl.h"
#include "framework/args.h"
#include "framework/handles.h"
#include "framework/json.h"
#include "tolve/result.h"

namespace tolve::framework {

namespace detail {
struct CallState;
}

class Responder {
 public:
  Responder() = default;
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // The page's promise resolves with `value`.
  void resolve(Json value);
  // The page's promise rejects with `text` itself (a string).
  void reject(std::string text);
  void respond(tolve::Result<Json> result);
  template <class T>
  void respond(const tolve::Result<T>& result) {
    if (result.ok()) resolve(Json(result.value())); else reject(result.error());
  }
  void respond(const tolve::Result<void>& result) {
    if (result.ok()) resolve(nullptr); else reject(result.error());
  }
  bool answered() const;

 private:
  friend class detail::AppCore;
  explicit Responder(std::shared_ptr<detail::CallState> s) : state_(std::move(s)) {}
  void release();
  std::shared_ptr<detail::CallState> state_;
};

class Invoke {
 public:
  // The command key as the page wrote it: "my_command" or "plugin:FAMILY|CMD".
  const std::string& command() const { return command_; }
  const Payload& payload() const { return payload_; }
  const CallerOrigin& origin() const { return origin_; }
  // The table's entries that admitted the call.
  const MatchedEntries& matched() const { return matched_; }

  // The calling web view (its label is the label of its window).
  const WebViewHandle& webview() const { return webview_; }
  // The calling window; fails when the calling web view has no window any more.
  tolve::Result<WindowHandle> window() const;
  const AppHandle& app() const { return app_; }

  Responder& responder() { return responder_; }
  Responder take_responder() { return std::move(responder_); }
  void resolve(Json value) { responder_.resolve(std::move(value)); }
  void reject(std::string text) { responder_.reject(std::move(text)); }
  template <class R>
  void respond(R&& r) { responder_.respond(std::forward<R>(r)); }

  // Argument helpers with the framework's argument rules (see args.h).
  template <class T>
  tolve::Result<T> arg(std::string_view key) const { return args::required<T>(command_, payload_, key); }
  // A string argument without a copy: a view into the payload, valid while this call lives.
  tolve::Result<std::string_view> arg_view(std::string_view key) const {
    return args::required_string_view(command_, payload_, key);
  }
  template <class T>
  tolve::Result<std::optional<T>> opt(std::string_view key) const {
    return args::optional<T>(command_, payload_, key);
  }
  // Managed state of type T, named `input` in the error text when it was never registered:
  // "state `INPUT` of command `CMD` was never registered with the application".
  template <class T>
  tolve::Result<std::shared_ptr<T>> state(std::string_view input) const {
    if (auto s = app_.state<T>()) return s;
    return tolve::error(missing_state_text(input));
  }
  std::string missing_state_text(std::string_view input) const;

 private:
  friend class detail::AppCore;
  Invoke(std::string command, Payload payload, CallerOrigin origin, MatchedEntries matched,
         WebViewHandle webview, AppHandle app, Responder responder)
      : command_(std::move(command)), payload_(std::move(payload)), origin_(std::move(origin)),
        matched_(std::move(matched)), webview_(std::move(webview)), app_(std::move(app)),
        responder_(std::move(responder)) {}
  std::string command_;
  Payload payload_;
  CallerOrigin origin_;
  MatchedEntries matched_;
  WebViewHandle webview_;
  AppHandle app_;
  Responder responder_;
};

// The text of a call that no handler takes: "Command KEY not found".
std::string not_found_text(std::string_view key);
// The text of a handled call whose responders were all dropped unanswered.
std::string dropped_text(std::string_view key);

}  // namespace tolve::framework
