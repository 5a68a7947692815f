// The "window" and "webview" command sets: queries of a window's state and the two internal
// toggles, answered by the back-end's NativeSets on the event-loop thread.
#include <set>

#include "app_core.h"
#include "framework/sets.h"
#include "native.h"
#include "set_util.h"

namespace tolve::framework {

namespace {

using detail::MonitorInfo;
using detail::NativeSets;
using detail::WindowInfo;

std::shared_ptr<NativeSets> natives(const Invoke& call) {
  auto slot = call.app().state<detail::NativeSetsSlot>();
  return slot ? slot->impl : nullptr;
}

tolve::Error no_natives(const Invoke& call) {
  return tolve::error(call.command() + ": no window system answers this command");
}

// The window a call is about: the calling one, or the one its `label` names when the table
// admits the same call from that window (with the caller's page context).
tolve::Result<WindowHandle> target_window(const Invoke& call) {
  auto label = call.opt<std::string>("label");
  if (!label.ok()) return tolve::error(label.error());
  if (!label.value() || *label.value() == call.webview().label()) return call.window();
  const std::string& wanted = *label.value();
  auto w = call.app().window(wanted);
  if (!w.ok()) return tolve::error(w.error());
  for (const CapabilityEntry* e : call.matched())
    if (e && e->matches(wanted, wanted, call.origin())) return w;
  return tolve::error("window `" + wanted + "` is not open to this call");
}

struct Target {
  WindowHandle window;
  NativeWebView view;
  std::shared_ptr<NativeSets> natives;
};

tolve::Result<Target> resolve_target(const Invoke& call) {
  auto n = natives(call);
  if (!n) return no_natives(call);
  auto w = target_window(call);
  if (!w.ok()) return tolve::error(w.error());
  auto core = detail::core_of(call.app());
  if (!core->backend() || !core->has(w.value().id()))
    return tolve::error(detail::AppCore::gone_text(w.value().label()));
  auto view = core->backend()->native(w.value().id());
  if (!view.ok()) return tolve::error(view.error());
  return Target{w.value(), view.value(), n};
}

Json rect_point(const detail::PixelRect& r) { return sets::point(r.x, r.y); }
Json rect_size(const detail::PixelRect& r) { return sets::size(r.width, r.height); }

Json monitor_json(const MonitorInfo& m) {
  return Json{{"name", m.name ? Json(*m.name) : Json(nullptr)},
              {"position", rect_point(m.geometry)},
              {"size", rect_size(m.geometry)},
              {"work_area", {{"position", rect_point(m.work_area)}, {"size", rect_size(m.work_area)}}},
              {"scale_factor", m.scale}};
}

Json monitor_at(const detail::ScreenInfo& s, int index) {
  if (index < 0 || std::size_t(index) >= s.monitors.size()) return nullptr;
  return monitor_json(s.monitors[std::size_t(index)]);
}

const std::set<std::string_view, std::less<>> kWindowQueries = {
    "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
    "is_enabled", "title", "current_monitor", "theme", "is_always_on_top",
    "internal_toggle_maximize"};

// Answers one query from a window's state; nullopt for a name that is no such query.
std::optional<Json> window_answer(std::string_view cmd, const WindowInfo& i) {
  if (cmd == "scale_factor") return Json(i.scale);
  if (cmd == "inner_position") return rect_point(i.inner);
  if (cmd == "outer_position") return rect_point(i.outer);
  if (cmd == "inner_size") return rect_size(i.inner);
  if (cmd == "outer_size") return rect_size(i.outer);
  if (cmd == "is_fullscreen") return Json(i.fullscreen);
  if (cmd == "is_minimized") return Json(i.minimized);
  if (cmd == "is_maximized") return Json(i.maximized);
  if (cmd == "is_focused") return Json(i.focused);
  if (cmd == "is_decorated") return Json(i.decorated);
  if (cmd == "is_resizable") return Json(i.resizable);
  if (cmd == "is_maximizable") return Json(i.resizable);
  if (cmd == "is_minimizable") return Json(true);
  if (cmd == "is_closable") return Json(i.closable);
  if (cmd == "is_visible") return Json(i.visible);
  if (cmd == "is_enabled") return Json(i.enabled);
  if (cmd == "is_always_on_top") return Json(i.always_on_top);
  if (cmd == "title") return Json(i.title);
  if (cmd == "theme") return Json(i.dark_theme ? "dark" : "light");
  return std::nullopt;
}

bool window_set(Invoke call) {
  auto cmd = sets::command_of(call, "window");
  if (!cmd) return false;
  if (*cmd == "get_all_windows") {
    auto all = call.app().windows();
    if (!all.ok()) return sets::fail(call, all);
    Json labels = Json::array();
    for (const auto& w : all.value()) labels.push_back(w.label());
    call.resolve(std::move(labels));
    return true;
  }
  if (*cmd == "activity_name" || *cmd == "scene_identifier") {
    call.reject(std::string(*cmd) + " exists on mobile platforms only");
    return true;
  }
  if (*cmd == "available_monitors" || *cmd == "primary_monitor" || *cmd == "cursor_position" ||
      *cmd == "monitor_from_point") {
    auto n = natives(call);
    if (!n) return sets::fail(call, no_natives(call));
    std::optional<double> x, y;
    if (*cmd == "monitor_from_point") {
      auto px = call.arg<double>("x");
      if (!px.ok()) return sets::fail(call, px);
      auto py = call.arg<double>("y");
      if (!py.ok()) return sets::fail(call, py);
      x = px.value();
      y = py.value();
    }
    auto screen = n->screen();
    if (!screen.ok()) return sets::fail(call, screen);
    const auto& s = screen.value();
    if (*cmd == "available_monitors") {
      Json list = Json::array();
      for (const auto& m : s.monitors) list.push_back(monitor_json(m));
      call.resolve(std::move(list));
    } else if (*cmd == "primary_monitor") {
      call.resolve(monitor_at(s, s.primary));
    } else if (*cmd == "cursor_position") {
      call.resolve(sets::point(s.cursor_x, s.cursor_y));
    } else {
      Json found = nullptr;
      for (const auto& m : s.monitors) {
        const auto& g = m.geometry;
        if (*x >= double(g.x) && *x < double(g.x + g.width) && *y >= double(g.y) &&
            *y < double(g.y + g.height)) {
          found = monitor_json(m);
          break;
        }
      }
      call.resolve(std::move(found));
    }
    return true;
  }
  if (!kWindowQueries.count(*cmd)) return false;

  auto target = resolve_target(call);
  if (!target.ok()) return sets::fail(call, target);
  auto info = target.value().natives->window(target.value().view);
  if (!info.ok()) return sets::fail(call, info);
  const WindowInfo& i = info.value();
  if (*cmd == "internal_toggle_maximize") {
    if (!i.resizable) return call.resolve(nullptr), true;
    const WindowHandle& w = target.value().window;
    call.respond(i.maximized ? w.unmaximize() : w.maximize());
    return true;
  }
  if (*cmd == "current_monitor") {
    auto screen = target.value().natives->screen();
    if (!screen.ok()) return sets::fail(call, screen);
    call.resolve(monitor_at(screen.value(), i.monitor));
    return true;
  }
  call.resolve(*window_answer(*cmd, i));
  return true;
}

bool webview_set(Invoke call) {
  auto cmd = sets::command_of(call, "webview");
  if (!cmd) return false;
  if (*cmd == "get_all_webviews") {
    auto all = call.app().windows();
    if (!all.ok()) return sets::fail(call, all);
    Json list = Json::array();
    for (const auto& w : all.value())
      list.push_back({{"label", w.webview().label()}, {"window_label", w.label()}});
    call.resolve(std::move(list));
    return true;
  }
  if (*cmd != "webview_position" && *cmd != "webview_size" && *cmd != "internal_toggle_devtools")
    return false;
  auto target = resolve_target(call);
  if (!target.ok()) return sets::fail(call, target);
  auto& t = target.value();
  if (*cmd == "internal_toggle_devtools") {
    call.respond(t.natives->toggle_devtools(t.view));
    return true;
  }
  auto info = t.natives->window(t.view);
  if (!info.ok()) return sets::fail(call, info);
  if (*cmd == "webview_position") call.resolve(rect_point(info.value().webview));
  else call.resolve(rect_size(info.value().webview));
  return true;
}

}  // namespace

CommandSet window_command_set() { return window_set; }
CommandSet webview_command_set() { return webview_set; }

}  // namespace tolve::framework
