#include "app_core.h"
#include "framework/sets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolve::framework {
namespace detail {

int window_pixels(double v) {
  if (!std::isfinite(v)) return 1;
  return int(std::lround(std::clamp(v, 1.0, 32767.0)));
}

std::shared_ptr<AppCore> core_of(const AppHandle& app) { return app.core_; }

bool CallState::answer(bool ok, const Json& value) {
  std::function<void(bool, std::string)> s;
  {
    std::lock_guard<std::mutex> l(m);
    if (answered) return false;
    answered = true;
    s = std::move(sink);
  }
  if (s) s(ok, to_json_text(value));
  return true;
}

AppCore::AppCore(Context context, InvokeHandler invoke,
                 std::map<std::string, CommandSet, std::less<>> sets)
    : context_(std::move(context)), invoke_(std::move(invoke)), sets_(std::move(sets)) {}

// ---- windows registry

tolve::Result<std::uint64_t> AppCore::reserve(const std::string& label) {
  if (label.empty()) return tolve::error("a window label must not be empty");
  std::lock_guard<std::mutex> l(views_m_);
  for (const auto& [id, l2] : views_)
    if (l2 == label) return tolve::error("a window or web view labelled `" + label + "` already exists");
  std::uint64_t id = next_view_++;
  views_.emplace(id, label);
  return id;
}

void AppCore::release(std::uint64_t id) {
  {
    std::lock_guard<std::mutex> l(views_m_);
    views_.erase(id);
  }
  drop_page_listeners(id);
}

bool AppCore::has(std::uint64_t id) const {
  std::lock_guard<std::mutex> l(views_m_);
  return views_.count(id) != 0;
}

std::optional<std::string> AppCore::label_of(std::uint64_t id) const {
  std::lock_guard<std::mutex> l(views_m_);
  auto it = views_.find(id);
  if (it == views_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> AppCore::id_of(std::string_view label) const {
  std::lock_guard<std::mutex> l(views_m_);
  for (const auto& [id, l2] : views_)
    if (l2 == label) return id;
  return std::nullopt;
}

std::vector<std::pair<std::uint64_t, std::string>> AppCore::all() const {
  std::lock_guard<std::mutex> l(views_m_);
  return {views_.begin(), views_.end()};
}

std::size_t AppCore::window_count() const {
  std::lock_guard<std::mutex> l(views_m_);
  return views_.size();
}

std::string AppCore::gone_text(std::string_view label) {
  return "window `" + std::string(label) + "` is gone";
}

// ---- IPC

void AppCore::handle_ipc(IpcRequest req) {
  try {
    handle_ipc_checked(req);
  } catch (const std::exception& e) {
    // Only reached before the call had its responder (which answers by itself from then on).
    if (req.reply) req.reply(false, to_json_text(Json(std::string("IPC call failed: ") + e.what())));
  }
}

tolve::Result<AppCore::Admission> AppCore::admit_ipc(const IpcRequest& req) const {
  if (!accepting()) return tolve::error("the application is shutting down");
  auto label = label_of(req.webview_id);
  if (!label || !backend_) return tolve::error(not_allowed_text(req.command));

  // The calling frame's origin as the engine reported it; a request without one (or with an
  // opaque "null" origin) cannot be judged and is refused.
  std::optional<CallerOrigin> origin;
  if (req.origin) {
    if (*req.origin == backend_->local_origin()) {
      origin = CallerOrigin::local();
    } else {
      auto u = tolve::url::parse(*req.origin);
      if (u.ok() && u.value().has_host() && u.value().origin() != "null")
        origin = CallerOrigin::remote(std::move(u.value()));
    }
  }
  if (!origin) return tolve::error(not_allowed_text(req.command));

  // Every web view bears its window's label.
  auto matched = check_access(context_.capabilities(), req.command, *label, *label, *origin);
  if (!matched.ok()) return tolve::error(matched.error());
  return Admission{std::move(*label), std::move(*origin), std::move(matched.value())};
}

void AppCore::handle_ipc_checked(IpcRequest& req) {
  auto fail = [&req](const std::string& text) {
    auto reply = std::move(req.reply);
    req.reply = nullptr;
    reply(false, to_json_text(Json(text)));
  };
  auto admitted = admit_ipc(req);
  if (!admitted.ok()) return fail(admitted.error());
  Admission& admission = admitted.value();

  if (req.body_error) return fail(*req.body_error);
  Payload payload;
  if (req.bytes) {
    const std::string_view body = req.body_text();
    payload = Payload(std::vector<std::uint8_t>(body.begin(), body.end()));
  } else if (!req.body_text().empty()) {
    auto j = parse_json(req.body_text());
    if (!j.ok()) return fail("invalid IPC body: " + j.error());
    payload = Payload(std::move(j.value()));
  }

  auto state = std::make_shared<CallState>();
  state->command = req.command;
  state->sink = std::move(req.reply);
  req.reply = nullptr;
  state->in_handler = true;
  Invoke call(req.command, std::move(payload), std::move(admission.origin),
              std::move(admission.matched), webview_handle(req.webview_id, admission.label),
              handle(), Responder(state));
  route(std::move(call), state);
}

void AppCore::route(Invoke call, const std::shared_ptr<CallState>& state) {
  const std::string command = call.command();
  bool handled = false;
  try {
    constexpr std::string_view kPlugin = "plugin:";
    if (std::string_view(command).substr(0, kPlugin.size()) == kPlugin) {
      auto bar = command.find('|', kPlugin.size());
      if (bar != std::string::npos) {
        auto it = sets_.find(std::string_view(command).substr(kPlugin.size(), bar - kPlugin.size()));
        if (it != sets_.end() && it->second) handled = it->second(std::move(call));
      }
    } else if (invoke_) {
      handled = invoke_(std::move(call));
    }
  } catch (const std::exception& e) {
    state->answer(false, Json("Command " + command + " failed: " + e.what()));
  } catch (...) {
    state->answer(false, Json("Command " + command + " failed"));
  }
  std::optional<std::string> answer;
  {
    std::lock_guard<std::mutex> l(state->m);
    state->in_handler = false;
    if (!state->answered) {
      if (!handled) answer = not_found_text(command);
      else if (state->dropped) answer = dropped_text(command);
    }
  }
  if (answer) state->answer(false, Json(*answer));
}

// ---- events

namespace {
// The delivery of one event to the listeners `ids` of `document`, for the bridge's native
// end: the delivery text (JSON) goes to the page half only when `document` is still the
// document that it runs in. `payload_text` is JSON written ASCII-only, so that no character
// of it can end the script early.
std::string delivery_script(std::string_view name, const std::string& payload_text,
                            const std::string& document, const std::vector<std::uint64_t>& ids) {
  std::string text = "{\"event\":" +
                     Json(std::string(name)).dump(-1, ' ', true, Json::error_handler_t::replace) +
                     ",\"payload\":" + payload_text + ",\"ids\":[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(ids[i]);
  }
  text += "]}";
  return "window.__fwDeliver&&__fwDeliver(" +
         Json(document).dump(-1, ' ', true, Json::error_handler_t::replace) + "," +
         Json(std::move(text)).dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

template <class J>
std::string ascii_json(const J& value) {
  return value.dump(-1, ' ', true, J::error_handler_t::replace);
}
}  // namespace

tolve::Result<void> AppCore::emit(std::optional<std::string_view> target, std::string_view name,
                                  const Json& payload) {
  return emit_text(target, name, ascii_json(payload), payload);
}

tolve::Result<void> AppCore::emit_text(std::optional<std::string_view> target,
                                       std::string_view name, const std::string& payload_text,
                                       const Json& payload) {
  if (!is_valid_event_name(name)) return tolve::error(invalid_event_name_text(name));
  std::vector<std::pair<std::uint64_t, std::string>> scripts;
  std::vector<std::pair<std::uint64_t, EventListener>> natives;
  {
    std::lock_guard<std::mutex> l(events_m_);
    for (const auto& [wv, names] : page_) {
      auto it = names.find(name);
      if (it == names.end() || it->second.empty()) continue;
      if (target && label_of(wv) != std::string(*target)) continue;
      // One script per document (normally one: the web view's current document).
      const std::string* document = nullptr;
      std::vector<std::uint64_t> ids;
      for (const auto& [doc, id] : it->second) {
        if (document && *document != doc) {
          scripts.emplace_back(wv, delivery_script(name, payload_text, *document, ids));
          ids.clear();
        }
        document = &doc;
        ids.push_back(id);
      }
      scripts.emplace_back(wv, delivery_script(name, payload_text, *document, ids));
    }
    for (const auto& [id, n] : native_) {
      if (n.name != name) continue;
      if (target && !n.target.empty() && n.target != *target) continue;
      natives.emplace_back(id, n.fn);
    }
  }
  if (!scripts.empty()) {
    auto self = shared_from_this();
    for (auto& [wv, js] : scripts) {
      auto posted = loop_.post([self, wv = wv, js = std::move(js)] {
        if (self->has(wv) && self->backend_) (void)self->backend_->deliver(wv, js);
      });
      if (!posted.ok()) return posted;
    }
  }
  for (auto& [id, fn] : natives) fn(Event{std::string(name), id, payload});
  return tolve::success();
}

tolve::Result<void> AppCore::listen_page(std::uint64_t webview, std::string_view name,
                                         std::string_view document, std::uint64_t id) {
  if (!is_valid_event_name(name)) return tolve::error(invalid_event_name_text(name));
  std::lock_guard<std::mutex> l(events_m_);
  auto& names = page_[webview];
  std::size_t count = 0;
  for (const auto& [n, ids] : names) count += ids.size();
  if (count >= kMaxPageListeners)
    return tolve::error("too many event listeners (" + std::to_string(kMaxPageListeners) + ") in this web view");
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(std::string(name), PageListeners{}).first;
  it->second.emplace(std::string(document), id);
  return tolve::success();
}

void AppCore::unlisten_page(std::uint64_t webview, std::string_view name,
                            std::string_view document, std::uint64_t id) {
  std::lock_guard<std::mutex> l(events_m_);
  auto wv = page_.find(webview);
  if (wv == page_.end()) return;
  auto it = wv->second.find(name);
  if (it != wv->second.end()) it->second.erase(std::make_pair(std::string(document), id));
}

void AppCore::drop_page_listeners(std::uint64_t webview) {
  std::lock_guard<std::mutex> l(events_m_);
  page_.erase(webview);
}

tolve::Result<std::uint64_t> AppCore::listen(std::string_view name, EventListener fn,
                                             std::string_view target) {
  if (!is_valid_event_name(name)) return tolve::error(invalid_event_name_text(name));
  std::lock_guard<std::mutex> l(events_m_);
  std::uint64_t id = next_listener_++;
  native_.emplace(id, Native{std::string(name), std::string(target), std::move(fn)});
  return id;
}

void AppCore::unlisten(std::uint64_t id) {
  std::lock_guard<std::mutex> l(events_m_);
  native_.erase(id);
}

// ---- state

bool AppCore::manage(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard<std::mutex> l(state_m_);
  return state_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppCore::state(std::type_index type) const {
  std::lock_guard<std::mutex> l(state_m_);
  auto it = state_.find(type);
  return it == state_.end() ? nullptr : it->second;
}

}  // namespace detail

using detail::AppCore;
using detail::Backend;
using detail::WindowOp;
using detail::window_pixels;

// ---- texts

std::string not_found_text(std::string_view key) {
  return "Command " + std::string(key) + " not found";
}
std::string dropped_text(std::string_view key) {
  return "Command " + std::string(key) + " ended without an answer";
}

// ---- Responder

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

Responder::~Responder() { release(); }

void Responder::release() {
  if (!state_) return;
  auto s = std::move(state_);
  {
    std::lock_guard<std::mutex> l(s->m);
    if (s->answered) return;
    if (s->in_handler) {
      // The framework answers once the handler has returned (not found or dropped).
      s->dropped = true;
      return;
    }
  }
  s->answer(false, Json(dropped_text(s->command)));
}

void Responder::resolve(Json value) {
  if (state_) state_->answer(true, value);
}
void Responder::reject(std::string text) {
  if (state_) state_->answer(false, Json(std::move(text)));
}
void Responder::respond(tolve::Result<Json> result) {
  if (result.ok()) resolve(std::move(result.value()));
  else reject(result.error());
}
bool Responder::answered() const {
  if (!state_) return true;
  std::lock_guard<std::mutex> l(state_->m);
  return state_->answered;
}

// ---- Invoke

tolve::Result<WindowHandle> Invoke::window() const { return webview_.window(); }

std::string Invoke::missing_state_text(std::string_view input) const {
  return "state `" + std::string(input) + "` of command `" + command_ +
         "` was never registered with the application";
}

// ---- Address

Address Address::local(std::string_view path) {
  std::string p(path);
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  return Address(true, std::move(p));
}

// ---- WindowHandle

namespace {
tolve::Result<void> window_op(const std::shared_ptr<AppCore>& core, std::uint64_t id,
                              const std::string& label, WindowOp op) {
  return core->on_window<void>(id, label, [id, op](Backend& b) { return b.window_op(id, op); });
}
}  // namespace

tolve::Result<void> WindowHandle::show() const { return window_op(core_, id_, label_, WindowOp::kShow); }
tolve::Result<void> WindowHandle::hide() const { return window_op(core_, id_, label_, WindowOp::kHide); }
tolve::Result<void> WindowHandle::set_focus() const { return window_op(core_, id_, label_, WindowOp::kFocus); }
tolve::Result<void> WindowHandle::maximize() const { return window_op(core_, id_, label_, WindowOp::kMaximize); }
tolve::Result<void> WindowHandle::unmaximize() const { return window_op(core_, id_, label_, WindowOp::kUnmaximize); }
tolve::Result<void> WindowHandle::set_fullscreen(bool on) const {
  return window_op(core_, id_, label_, on ? WindowOp::kFullscreenOn : WindowOp::kFullscreenOff);
}
tolve::Result<void> WindowHandle::set_decorations(bool on) const {
  return window_op(core_, id_, label_, on ? WindowOp::kDecorationsOn : WindowOp::kDecorationsOff);
}
tolve::Result<void> WindowHandle::center() const { return window_op(core_, id_, label_, WindowOp::kCenter); }
tolve::Result<void> WindowHandle::close() const { return window_op(core_, id_, label_, WindowOp::kClose); }
tolve::Result<void> WindowHandle::set_title(std::string title) const {
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, title = std::move(title)](Backend& b) {
    return b.set_title(id, title);
  });
}
tolve::Result<void> WindowHandle::set_inner_size(double width, double height) const {
  auto id = id_;
  int w = window_pixels(width), h = window_pixels(height);
  return core_->on_window<void>(id, label_, [id, w, h](Backend& b) {
    return b.set_inner_size(id, w, h);
  });
}
tolve::Result<WindowState> WindowHandle::state() const {
  auto id = id_;
  return core_->on_window<WindowState>(id, label_, [id](Backend& b) { return b.window_state(id); });
}
tolve::Result<void> WindowHandle::on_event(WindowEventHandler handler) const {
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, handler = std::move(handler)](Backend& b) {
    return b.add_window_handler(id, handler);
  });
}

// ---- WebViewHandle

tolve::Result<WindowHandle> WebViewHandle::window() const {
  if (!core_->has(id_)) return tolve::error(AppCore::gone_text(label_));
  return core_->window_handle(id_, label_);
}
tolve::Result<std::string> WebViewHandle::url() const {
  auto id = id_;
  return core_->on_window<std::string>(id, label_, [id](Backend& b) { return b.webview_url(id); });
}
tolve::Result<void> WebViewHandle::navigate(const tolve::url::Url& u) const {
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, href = u.href()](Backend& b) {
    return b.navigate(id, href);
  });
}
tolve::Result<void> WebViewHandle::navigate(const Address& address) const {
  if (address.is_none()) return tolve::success();
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, address](Backend& b) {
    return b.navigate(id, address.is_local() ? b.local_origin() + address.value() : address.value());
  });
}
tolve::Result<void> WebViewHandle::navigate_to_string(std::string html) const {
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, html = std::move(html)](Backend& b) {
    return b.navigate_to_string(id, html);
  });
}
tolve::Result<void> WebViewHandle::eval(std::string script) const {
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, script = std::move(script)](Backend& b) {
    return b.eval(id, script);
  });
}
tolve::Result<void> WebViewHandle::set_builtin_error_page(bool enabled) const {
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, enabled](Backend& b) {
    return b.set_builtin_error_page(id, enabled);
  });
}
tolve::Result<void> WebViewHandle::on_navigation_completed(NavigationHandler handler) const {
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, handler = std::move(handler)](Backend& b) {
    return b.add_navigation_handler(id, handler);
  });
}
tolve::Result<void> WebViewHandle::run_on_native(std::function<void(NativeWebView)> fn) const {
  if (!core_->has(id_)) return tolve::error(AppCore::gone_text(label_));
  auto core = core_;
  auto id = id_;
  return core_->loop().post([core, id, fn = std::move(fn)] {
    if (!core->has(id) || !core->backend()) return;
    auto n = core->backend()->native(id);
    if (n.ok()) fn(n.value());
  });
}

tolve::Result<void> WebViewHandle::clear_all_browsing_data() const {
  if (core_->loop().on_loop_thread()) {
    // The loop cannot wait for itself: start the clearing and return.
    return clear_all_browsing_data([](tolve::Result<void>) {});
  }
  auto slot = std::make_shared<detail::ResultSlot<void>>();
  auto started = clear_all_browsing_data([slot](tolve::Result<void> r) { slot->set(std::move(r)); });
  if (!started.ok()) return started;
  return slot->wait(core_->loop());
}

tolve::Result<void> WebViewHandle::clear_all_browsing_data(
    std::function<void(tolve::Result<void>)> done) const {
  auto id = id_;
  return core_->on_window<void>(id, label_, [id, done = std::move(done)](Backend& b) {
    return b.clear_browsing_data(id, done);
  });
}

// ---- AppHandle

const Context& AppHandle::context() const { return core_->context(); }

tolve::Result<void> AppHandle::exit(int code) const {
  auto core = core_;
  return core_->loop().post([core, code] {
    core->set_exit_code(code);
    if (core->backend()) core->backend()->quit();
  });
}

void AppHandle::cleanup_before_exit() const {
  core_->stop_accepting();
  std::fflush(stdout);
  std::fflush(stderr);
}

tolve::Result<void> AppHandle::emit(std::string_view name, const Json& payload) const {
  return core_->emit(std::nullopt, name, payload);
}
tolve::Result<void> AppHandle::emit_ordered(std::string_view name,
                                            const nlohmann::ordered_json& payload) const {
  std::string text = detail::ascii_json(payload);
  return core_->emit_text(std::nullopt, name, text, Json::parse(text));
}
tolve::Result<void> AppHandle::emit_to(std::string_view target, std::string_view name,
                                       const Json& payload) const {
  return core_->emit(target, name, payload);
}
tolve::Result<std::uint64_t> AppHandle::listen(std::string_view name, EventListener fn,
                                               std::string_view target) const {
  return core_->listen(name, std::move(fn), target);
}
void AppHandle::unlisten(std::uint64_t id) const { core_->unlisten(id); }

WindowBuilder AppHandle::window_builder(std::string label, Address address) const {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.address = std::move(address);
  return WindowBuilder(*this, std::move(spec));
}

tolve::Result<WindowHandle> AppHandle::window(std::string_view label) const {
  auto id = core_->id_of(label);
  if (!id) return tolve::error("no window labelled `" + std::string(label) + "`");
  return core_->window_handle(*id, std::string(label));
}

tolve::Result<std::vector<WindowHandle>> AppHandle::windows() const {
  std::vector<WindowHandle> out;
  for (auto& [id, label] : core_->all()) out.push_back(core_->window_handle(id, label));
  return out;
}

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
  return core_->manage(type, std::move(value));
}
std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const {
  return core_->state(type);
}
bool AppHandle::on_loop_thread() const { return core_->loop().on_loop_thread(); }

// ---- WindowBuilder

tolve::Result<WindowHandle> WindowBuilder::build() const {
  auto core = app_.core_;
  auto id = core->reserve(spec_.label);
  if (!id.ok()) return tolve::error(id.error());
  WindowSpec spec = spec_;
  spec.width = window_pixels(spec.width);
  spec.height = window_pixels(spec.height);
  if (spec.min_size)
    spec.min_size = {window_pixels(spec.min_size->first), window_pixels(spec.min_size->second)};
  auto made = core->loop().call<void>([core, id = id.value(), spec = std::move(spec)]() -> tolve::Result<void> {
    if (!core->backend()) return tolve::error(detail::kLoopGone);
    return core->backend()->create_window(id, spec);
  });
  if (!made.ok()) {
    core->release(id.value());
    return tolve::error(made.error());
  }
  return core->window_handle(id.value(), spec_.label);
}

// ---- the built-in "event" command set

CommandSet event_command_set() {
  return [](Invoke call) -> bool {
    constexpr std::string_view kPrefix = "plugin:event|";
    std::string_view cmd = call.command();
    if (cmd.substr(0, kPrefix.size()) != kPrefix) return false;
    cmd.remove_prefix(kPrefix.size());
    auto core = detail::core_of(call.app());
    if (cmd == "listen") {
      auto event = call.arg<std::string>("event");
      if (!event.ok()) return call.reject(event.error()), true;
      auto handler = call.arg<std::uint64_t>("handler");
      if (!handler.ok()) return call.reject(handler.error()), true;
      auto document = call.opt<std::string>("document");
      if (!document.ok()) return call.reject(document.error()), true;
      auto r = core->listen_page(call.webview().id(), event.value(),
                                 document.value().value_or(std::string()), handler.value());
      if (!r.ok()) return call.reject(r.error()), true;
      call.resolve(handler.value());
      return true;
    }
    if (cmd == "unlisten") {
      auto event = call.arg<std::string>("event");
      if (!event.ok()) return call.reject(event.error()), true;
      auto id = call.arg<std::uint64_t>("eventId");
      if (!id.ok()) return call.reject(id.error()), true;
      auto document = call.opt<std::string>("document");
      if (!document.ok()) return call.reject(document.error()), true;
      core->unlisten_page(call.webview().id(), event.value(),
                          document.value().value_or(std::string()), id.value());
      call.resolve(nullptr);
      return true;
    }
    if (cmd == "emit" || cmd == "emit_to") {
      std::optional<std::string> target;
      if (cmd == "emit_to") {
        auto t = call.arg<std::string>("target");
        if (!t.ok()) return call.reject(t.error()), true;
        target = t.value();
      }
      auto event = call.arg<std::string>("event");
      if (!event.ok()) return call.reject(event.error()), true;
      auto payload = call.opt<Json>("payload");
      if (!payload.ok()) return call.reject(payload.error()), true;
      Json p = payload.value() ? *payload.value() : Json(nullptr);
      auto r = target ? core->emit(std::string_view(*target), event.value(), p)
                      : core->emit(std::nullopt, event.value(), p);
      call.respond(r);
      return true;
    }
    return false;
  };
}

// ---- AppBuilder (back-end independent part)

AppBuilder AppBuilder::with_defaults() {
  AppBuilder b;
  b.command_set("event", event_command_set());
  add_default_command_sets(b);  // app, path, window, webview, image, resources (framework/sets/)
  return b;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::command_set(std::string family, CommandSet set) {
  sets_[std::move(family)] = std::move(set);
  return *this;
}

}  // namespace tolve::framework
