/*
 * Builds each GTK window with its WebKit web view, carries out the core's calls on it and turns
 * toolkit signals into window and navigation events. create_window connects the signals with a
 * View as their data and stores it in views_; later calls look it up by id and return an error
 * once window_destroyed has removed it. Sizes and centring asked for while the window is maximized
 * or fullscreen wait in the View until on_window_state sees the normal state and calls
 * apply_geometry. The load signals share flags in the View, so that a failed load and the error
 * page after it give one report.
 */
#include <cmath>
#include <cstdlib>

#include "gtk_backend.h"

namespace tolve::framework::gtk {

using detail::WindowOp;

// The pointer is borrowed: views_ owns the View, and it is freed when the window is destroyed.
// Code that runs later must keep the id and look it up again.
View* GtkBackend::find(std::uint64_t id) {
  auto it = views_.find(id);
  return it == views_.end() ? nullptr : it->second.get();
}

namespace {

tolve::Error gone() { return tolve::error("the window is gone"); }

// The core hands over whole pixels in the window system's range.
int to_px(double v) { return static_cast<int>(v); }

// ---- window signals

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* v = static_cast<View*>(data);
  // Handlers cannot hold the window back, since dispatch returns nothing. The View is still
  // registered here, so they can still use the back-end with this id.
  v->backend->dispatch(v, WindowEvent{WindowEvent::Kind::kCloseRequested});
  return FALSE;  // go on and destroy the window
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* v = static_cast<View*>(data);
  // This call frees the View, so v must not be used after it.
  v->backend->window_destroyed(v);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* v = static_cast<View*>(data);
  v->backend->dispatch(v, WindowEvent{WindowEvent::Kind::kFocused});
  // FALSE lets GTK's own focus handling run after the handlers.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* v = static_cast<View*>(data);
  v->backend->dispatch(v, WindowEvent{WindowEvent::Kind::kUnfocused});
  return FALSE;
}

// GTK sends this event for moves and resizes alike, so the values are compared with the last
// reported ones and only real changes are passed on. The initial -1 and INT32_MIN make the first
// event report both size and position.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* v = static_cast<View*>(data);
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(v->window, &w, &h);
  gtk_window_get_position(v->window, &x, &y);
  if (w != v->last_w || h != v->last_h) {
    v->last_w = w;
    v->last_h = h;
    WindowEvent ev{WindowEvent::Kind::kResized};
    ev.width = w;
    ev.height = h;
    v->backend->dispatch(v, ev);
  }
  // Placed after the size check because a new size shifts the centre. x and y were read before it,
  // so a move requested here is reported by a later configure event.
  v->backend->recenter_if_due(v);
  if (x != v->last_x || y != v->last_y) {
    v->last_x = x;
    v->last_y = y;
    WindowEvent ev{WindowEvent::Kind::kMoved};
    ev.x = x;
    ev.y = y;
    v->backend->dispatch(v, ev);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
  auto* v = static_cast<View*>(data);
  // These two fields follow what the window manager reports, not what was asked for; the other
  // methods rely on them to decide whether a request has to wait.
  v->maximized = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  v->fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Leaving a state confirms the request to leave it. After a window that was both maximized and
  // fullscreen drops only one of the two, the geometry still waits for the other.
  if (!v->maximized) v->want_unmaximize = false;
  if (!v->fullscreen) v->want_unfullscreen = false;
  if (!v->maximized && !v->fullscreen) v->backend->apply_geometry(v);
  return FALSE;
}

// ---- web view signals

void on_load_changed(WebKitWebView* wv, WebKitLoadEvent event, gpointer data) {
  auto* v = static_cast<View*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // Cleared for each load, or an earlier failure would suppress the report of this one's
      // finish. error_page_pending is left alone, because the finish below still has to recognize
      // the error page by it.
      v->load_failed = false;
      v->tls_flags = GTlsCertificateFlags(0);
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A new document: the old page's event listeners are gone with it.
      v->backend->core()->drop_page_listeners(v->id);
      break;
    case WEBKIT_LOAD_FINISHED: {
      // WebKit signals the finish of a failed load too; on_load_failed has already reported that
      // one.
      if (v->load_failed) break;
      if (v->error_page_pending) {
        // The engine's error page (its address may be the failed one, about:blank, or already
        // that of a newer navigation): no navigation of its own.
        v->error_page_pending = false;
        break;
      }
      // The finished document's own address: the view's address may already name a newer
      // navigation that is still under way.
      WebKitWebResource* res = webkit_web_view_get_main_resource(wv);
      const char* ruri = res ? webkit_web_resource_get_uri(res) : nullptr;
      if (!ruri) ruri = webkit_web_view_get_uri(wv);
      std::string u = ruri ? ruri : "";
      NavigationCompleted nc;
      nc.is_success = true;
      nc.uri = std::move(u);
      v->backend->navigation_completed(v, std::move(nc));
      break;
    }
    default:
      break;
  }
}

gboolean on_load_failed_tls(WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags errors,
                            gpointer data) {
  // Remember the certificate errors; load-failed follows with a G_TLS_ERROR.
  static_cast<View*>(data)->tls_flags = errors;
  // FALSE leaves the failure unhandled, so on_load_failed receives it and passes the stored flags
  // to map_load_error.
  return FALSE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  auto* v = static_cast<View*>(data);
  // Set ahead of the early return below, so that the finish signal of a replaced error page is
  // skipped as well.
  v->load_failed = true;
  if (v->error_page_pending &&
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    // The engine's error page for an earlier failure, replaced by a newer navigation.
    v->error_page_pending = false;
    return FALSE;
  }
  NavigationCompleted nc;
  nc.is_success = false;
  nc.web_error_status = map_load_error(error, v->tls_flags);
  nc.uri = uri ? uri : "";
  nc.error_message = error ? error->message : "";
  // Read before the handlers run: a handler that calls set_builtin_error_page changes the next
  // failure, not this one. The return value and error_page_pending thus agree.
  bool builtin = v->builtin_error_page;
  // The engine follows most failures with its error page (not a cancelled load, nor a load
  // stopped by policy, such as a download).
  bool page_follows = builtin && !(error && (error->domain == WEBKIT_POLICY_ERROR ||
                                             g_error_matches(error, WEBKIT_NETWORK_ERROR,
                                                             WEBKIT_NETWORK_ERROR_CANCELLED)));
  v->error_page_pending = page_follows;
  // While this is set, navigate_to_string postpones its load instead of starting it from inside
  // the signal.
  v->in_load_failed = true;
  v->backend->navigation_completed(v, std::move(nc));
  v->in_load_failed = false;
  return builtin ? FALSE : TRUE;  // TRUE: no engine error page
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* v = static_cast<View*>(data);
  v->backend->on_message(v, message, reply);
  // TRUE claims the message, so that no other handler is asked for the reply.
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // pages cannot open windows of their own
}

}  // namespace

tolve::Result<void> GtkBackend::create_window(std::uint64_t id, const WindowSpec& spec) {
  // The View lives on the heap and keeps its address when the owner moves into views_, so the raw
  // v given to the signal handlers stays valid.
  auto owned = std::make_unique<View>();
  View* v = owned.get();
  v->backend = this;
  v->id = id;
  v->label = spec.label;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto add_script = [ucm](std::string_view src, const char* world = nullptr) {
    // The copy supplies the terminating null that a string_view does not promise and the C
    // function needs.
    std::string s(src);
    const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    const auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(s.c_str(), frames, when, world, nullptr, nullptr)
              : webkit_user_script_new(s.c_str(), frames, when, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    // The manager holds its own reference to the script, so the local one is dropped.
    webkit_user_script_unref(script);
  };
  if (core_->context().config().global_page_object) {
    // The native end first: scripts run in the order they were added, and the page half
    // announces itself to it at once.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler,
                                                                           kBridgeWorld);
    // The signal detail after "::" limits the callback to messages sent to this one handler name.
    g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(on_bridge_message), v);
    add_script(bridge_script(), kBridgeWorld);
    add_script(bridge_page_script());
  }
  // Added after the bridge, so these scripts find window.__SHELL__ in place when it is enabled.
  // The window's own scripts come last and can build on the global ones.
  for (const auto& s : core_->context().global_scripts()) add_script(s);
  for (const auto& s : spec.init_scripts) add_script(s);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  v->window = GTK_WINDOW(win);
  gtk_window_set_title(v->window, spec.title.c_str());
  gtk_window_set_default_size(v->window, to_px(spec.width), to_px(spec.height));
  // Remembered because center_now calculates with the requested size; the one GTK reports can lag
  // behind until the window manager has answered.
  v->requested_size = std::make_pair(to_px(spec.width), to_px(spec.height));
  gtk_window_set_resizable(v->window, spec.resizable);
  gtk_window_set_decorated(v->window, spec.decorations);
  if (spec.min_size) {
    GdkGeometry g{};
    g.min_width = to_px(spec.min_size->first);
    g.min_height = to_px(spec.min_size->second);
    gtk_window_set_geometry_hints(v->window, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  // With focused off, the window does not ask for the keyboard focus when it is first shown.
  gtk_window_set_focus_on_map(v->window, spec.focused);

  // Created through g_object_new because the context and the content manager can be set only at
  // construction.
  GtkWidget* wv = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                          "user-content-manager", ucm, nullptr));
  // The web view keeps its own reference to the manager.
  g_object_unref(ucm);
  v->webview = WEBKIT_WEB_VIEW(wv);
  g_object_set_data(G_OBJECT(wv), "fw-id", reinterpret_cast<gpointer>(std::uintptr_t(id)));
  gtk_container_add(GTK_CONTAINER(win), wv);

  // Every handler that uses its data gets the raw View, so a connection added here on another
  // object needs a matching disconnect in window_destroyed.
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), v);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), v);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), v);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus_out), v);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), v);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), v);
  g_signal_connect(wv, "load-changed", G_CALLBACK(on_load_changed), v);
  g_signal_connect(wv, "load-failed", G_CALLBACK(on_load_failed), v);
  g_signal_connect(wv, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), v);
  g_signal_connect(wv, "create", G_CALLBACK(on_create), v);

  // Stored before the first load starts, so that calls for this id already find the View.
  views_.emplace(id, std::move(owned));
  had_window_ = true;

  if (!spec.address.is_none()) {
    std::string uri = spec.address.is_local()
                          ? std::string(kLocalOrigin) + spec.address.value()
                          : spec.address.value();
    webkit_web_view_load_uri(v->webview, uri.c_str());
  } else {
    // The engine starts a web view's page process only for its first load or message. A
    // message that no page handles starts it now, without a document, a script or a
    // navigation event, so that the first navigation finds the process ready.
    webkit_web_view_send_message_to_page(v->webview, webkit_user_message_new("fw-start", nullptr),
                                         nullptr, nullptr, nullptr);
  }
  if (spec.maximized) gtk_window_maximize(v->window);
  // The web view is shown even if the window stays hidden, so a later kShow only has to show the
  // window.
  gtk_widget_show(wv);
  if (spec.visible) {
    gtk_widget_show(win);
    if (spec.focused) {
      gtk_window_present(v->window);
      gtk_widget_grab_focus(wv);
    }
  }
  return tolve::success();
}

void GtkBackend::window_destroyed(View* v) {
  // Disconnected first: GTK goes on tearing the widgets down after this method, and a late signal
  // would reach a View that has been freed.
  g_signal_handlers_disconnect_by_data(v->window, v);
  g_signal_handlers_disconnect_by_data(v->webview, v);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(v->webview), v);
  std::uint64_t id = v->id;
  core_->release(id);
  // The handlers and the View are taken out before anything is called. A handler that uses this id
  // from kDestroyed gets the "gone" error rather than a half-destroyed window, and the View itself
  // lives until this method returns.
  auto handlers = std::move(v->window_handlers);
  auto owned = std::move(views_[id]);
  views_.erase(id);
  for (auto& h : handlers) h(WindowEvent{WindowEvent::Kind::kDestroyed});
  // The last window closed ends the application (unless an exit code was already asked for,
  // this is a normal end: 0).
  if (views_.empty() && had_window_) quit();
}

void GtkBackend::dispatch(View* v, const WindowEvent& ev) {
  // Copy: a handler may add handlers.
  auto handlers = v->window_handlers;
  for (auto& h : handlers) h(ev);
}

void GtkBackend::navigation_completed(View* v, NavigationCompleted nc) {
  // Copied for the same reason as in dispatch; a handler added during the loop hears of the next
  // navigation, not this one.
  auto handlers = v->navigation_handlers;
  auto handle = core_->webview_handle(v->id, v->label);
  for (auto& h : handlers) h(handle, nc);
}

namespace {

GdkRectangle work_area(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  // Without a GdkWindow the primary monitor stands in, and if none is marked primary, the first
  // one. With no monitor at all the result is an empty rectangle at 0, 0.
  GdkMonitor* mon = gw ? gdk_display_get_monitor_at_window(display, gw)
                       : gdk_display_get_primary_monitor(display);
  if (!mon) mon = gdk_display_get_monitor(display, 0);
  GdkRectangle r{0, 0, 0, 0};
  if (mon) gdk_monitor_get_workarea(mon, &r);
  return r;
}

// The decorations' extra width and height around the inner area.
std::pair<int, int> frame_extra(GtkWindow* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  // Nothing can be measured before the window is realized, so the first centring may ignore the
  // decorations; the repeats set up by keep_centred make up for it.
  if (!gw) return {0, 0};
  GdkRectangle frame;
  gdk_window_get_frame_extents(gw, &frame);
  int iw = gdk_window_get_width(gw), ih = gdk_window_get_height(gw);
  // A frame of 810 by 640 around an inner area of 800 by 600 gives {10, 40}. The clamp keeps a
  // frame reported smaller than its content from giving a negative margin.
  return {std::max(0, frame.width - iw), std::max(0, frame.height - ih)};
}

// Moves the window to the centre of its monitor's work area unless it is there already.
void center_now(View* v) {
  GdkRectangle wa = work_area(v->window);
  int w = 0, h = 0;
  if (v->requested_size) std::tie(w, h) = *v->requested_size;
  else gtk_window_get_size(v->window, &w, &h);
  auto [ew, eh] = frame_extra(v->window);
  // In a 1920 by 1040 work area at 0, 0, a window of 800 by 600 with {0, 40} extra goes to x =
  // 560, y = 200. A window 2000 wide would get x = -40; the maximum puts it at the left edge
  // instead, so that its top left corner stays reachable.
  int x = std::max(wa.x, wa.x + (wa.width - (w + ew)) / 2);
  int y = std::max(wa.y, wa.y + (wa.height - (h + eh)) / 2);
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(v->window));
  if (gw) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    // A move causes another configure event, which leads back here through recenter_if_due.
    // Stopping within one pixel ends that cycle and tolerates rounding.
    if (std::abs(frame.x - x) <= 1 && std::abs(frame.y - y) <= 1) return;
  }
  gtk_window_move(v->window, x, y);
}

// Data for a delayed centring. It holds the id rather than the View, since the window may be
// destroyed before the timer fires, and keeps the core alive for the lookup.
struct Recenter {
  std::shared_ptr<detail::AppCore> core;
  std::uint64_t id;
};

}  // namespace

void GtkBackend::recenter_if_due(View* v) {
  // 0 means that no centring is under way. A window in a special state or with a size still
  // waiting is left alone, as its present geometry is not the final one.
  if (v->center_until == 0 || v->maximized || v->fullscreen || v->pending_size) return;
  // Past the deadline centring is switched off, so that a window the user moves later is not
  // pulled back.
  if (g_get_monotonic_time() > v->center_until) {
    v->center_until = 0;
    return;
  }
  center_now(v);
}

// Centres at once and then holds the position for 1.5 seconds. Configure events correct it as they
// come, and the four timers cover changes that bring no such event; the last one, at 1200 ms,
// still falls within the deadline.
void GtkBackend::keep_centred(View* v) {
  center_now(v);
  v->center_until = g_get_monotonic_time() + 1500 * G_TIME_SPAN_MILLISECOND;
  for (guint delay : {100u, 300u, 700u, 1200u}) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, delay,
        [](gpointer p) -> gboolean {
          auto* r = static_cast<Recenter*>(p);
          // The back-end and the window are both looked up afresh, and the timer does nothing if
          // either is gone.
          auto* be = static_cast<GtkBackend*>(r->core->backend());
          if (be && r->core->has(r->id))
            if (View* view = be->find(r->id)) be->recenter_if_due(view);
          // Each timer runs once; GLib then calls the destroy function, which deletes the
          // Recenter.
          return G_SOURCE_REMOVE;
        },
        new Recenter{core_, v->id}, [](gpointer p) { delete static_cast<Recenter*>(p); });
  }
}

void GtkBackend::apply_geometry(View* v) {
  if (v->want_unmaximize || v->want_unfullscreen) return;
  if (v->pending_size) {
    auto [w, h] = *v->pending_size;
    // Cleared before the centring below, because recenter_if_due does nothing while a size is
    // pending.
    v->pending_size.reset();
    v->requested_size = std::make_pair(w, h);
    gtk_window_resize(v->window, w, h);
  }
  // Comes after the size, so that center_now works with the new requested_size.
  if (v->pending_center) {
    v->pending_center = false;
    keep_centred(v);
  }
}

tolve::Result<void> GtkBackend::window_op(std::uint64_t id, WindowOp op) {
  View* v = find(id);
  if (!v) return gone();
  GtkWindow* w = v->window;
  switch (op) {
    case WindowOp::kShow: gtk_widget_show(GTK_WIDGET(w)); break;
    case WindowOp::kHide: gtk_widget_hide(GTK_WIDGET(w)); break;
    case WindowOp::kFocus:
      gtk_window_present(w);
      gtk_widget_grab_focus(GTK_WIDGET(v->webview));
      break;
    case WindowOp::kMaximize: gtk_window_maximize(w); break;
    case WindowOp::kUnmaximize:
      // Set only if the window really is maximized. Otherwise no state change might follow to
      // clear the flag, and later sizes and centring would be held back.
      if (v->maximized) v->want_unmaximize = true;
      gtk_window_unmaximize(w);
      break;
    case WindowOp::kFullscreenOn: gtk_window_fullscreen(w); break;
    case WindowOp::kFullscreenOff:
      if (v->fullscreen) v->want_unfullscreen = true;
      gtk_window_unfullscreen(w);
      break;
    case WindowOp::kDecorationsOn: gtk_window_set_decorated(w, TRUE); break;
    case WindowOp::kDecorationsOff: gtk_window_set_decorated(w, FALSE); break;
    case WindowOp::kCenter:
      // A centre calculated now would be overruled by the window manager or by the waiting size,
      // so only the wish is noted and apply_geometry fulfils it.
      if (v->maximized || v->fullscreen || v->pending_size || v->want_unmaximize ||
          v->want_unfullscreen)
        v->pending_center = true;
      else
        keep_centred(v);
      break;
    // Goes through delete-event like a click on the close button, so handlers see kCloseRequested
    // before kDestroyed.
    case WindowOp::kClose: gtk_window_close(w); break;
  }
  return tolve::success();
}

tolve::Result<void> GtkBackend::set_title(std::uint64_t id, const std::string& title) {
  View* v = find(id);
  if (!v) return gone();
  gtk_window_set_title(v->window, title.c_str());
  return tolve::success();
}

tolve::Result<void> GtkBackend::set_inner_size(std::uint64_t id, int pw, int ph) {
  View* v = find(id);
  if (!v) return gone();
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(v->window));
  GdkWindowState st = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  // Still busy after an unmaximize that the window manager has not confirmed, even though the
  // caller already regards the window as normal.
  bool busy = (st & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0 ||
              v->want_unmaximize || v->want_unfullscreen;
  // GTK sizes are logical pixels already. While maximized or fullscreen the window manager
  // would override the size, so keep it for when the window is back to normal.
  v->requested_size = std::make_pair(pw, ph);
  gtk_window_resize(v->window, pw, ph);
  // For example, 800 by 600 asked for while maximized is resized again by apply_geometry once the
  // normal state is reported.
  if (busy) v->pending_size = std::make_pair(pw, ph);
  return tolve::success();
}

// Reports logical pixels and gives the scale separately, unlike GtkNativeSets::window, which
// multiplies it in.
tolve::Result<WindowState> GtkBackend::window_state(std::uint64_t id) {
  View* v = find(id);
  if (!v) return gone();
  WindowState s;
  GtkWidget* win = GTK_WIDGET(v->window);
  s.visible = gtk_widget_get_visible(win);
  s.focused = gtk_window_is_active(v->window);
  GdkWindow* gw = gtk_widget_get_window(win);
  GdkWindowState st = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  s.maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  s.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.decorated = gtk_window_get_decorated(v->window);
  gtk_window_get_size(v->window, &s.inner_width, &s.inner_height);
  gtk_window_get_position(v->window, &s.x, &s.y);
  // Once realized, the frame's corner replaces GTK's position, so x and y belong to the outer
  // rectangle. Before that the outer size keeps its defaults.
  if (gw) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gw, &frame);
    s.outer_width = frame.width;
    s.outer_height = frame.height;
    s.x = frame.x;
    s.y = frame.y;
  }
  // The monitor fields hold the work area, which leaves out panels and docks, not the full
  // monitor.
  GdkRectangle wa = work_area(v->window);
  s.monitor_x = wa.x;
  s.monitor_y = wa.y;
  s.monitor_width = wa.width;
  s.monitor_height = wa.height;
  s.scale = gtk_widget_get_scale_factor(win);
  return s;
}

tolve::Result<void> GtkBackend::add_window_handler(std::uint64_t id, WindowEventHandler h) {
  View* v = find(id);
  if (!v) return gone();
  v->window_handlers.push_back(std::move(h));
  return tolve::success();
}

tolve::Result<std::string> GtkBackend::webview_url(std::uint64_t id) {
  View* v = find(id);
  if (!v) return gone();
  const char* u = webkit_web_view_get_uri(v->webview);
  // The address is null before the first load, which is reported as an empty string.
  return std::string(u ? u : "");
}

tolve::Result<void> GtkBackend::navigate(std::uint64_t id, const std::string& u) {
  View* v = find(id);
  if (!v) return gone();
  // Only starts the load; success here does not mean that the page was reached. The outcome
  // arrives through the navigation handlers.
  webkit_web_view_load_uri(v->webview, u.c_str());
  return tolve::success();
}

namespace {
// Owns a copy of the page text, because the caller's string may be gone when the idle callback
// runs.
struct DeferredHtml {
  std::shared_ptr<detail::AppCore> core;
  std::uint64_t id;
  std::string html;
};
}  // namespace

tolve::Result<void> GtkBackend::navigate_to_string(std::uint64_t id, const std::string& html) {
  View* v = find(id);
  if (!v) return gone();
  if (!v->in_load_failed) {
    // With a null base address the document counts as about:blank, so relative links in the HTML
    // have nothing to resolve against.
    webkit_web_view_load_html(v->webview, html.c_str(), nullptr);
    return tolve::success();
  }
  // Inside a load-failed handler the failed load is still being torn down: load the page
  // once the handler has returned.
  auto* d = new DeferredHtml{core_, id, html};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        // Runs from the main loop, where in_load_failed is false again, so the call takes the
        // direct path above.
        auto* dh = static_cast<DeferredHtml*>(p);
        if (auto* be = static_cast<GtkBackend*>(dh->core->backend()); be && dh->core->has(dh->id))
          (void)be->navigate_to_string(dh->id, dh->html);
        return G_SOURCE_REMOVE;
      },
      d, [](gpointer p) { delete static_cast<DeferredHtml*>(p); });
  return tolve::success();
}

namespace {
struct ClearDone {
  std::function<void(tolve::Result<void>)> done;
};
void clear_cb(GObject* source, GAsyncResult* res, gpointer data) {
  // Takes over the object allocated by clear_browsing_data, so it is freed on both paths once the
  // callback has run.
  std::unique_ptr<ClearDone> d(static_cast<ClearDone*>(data));
  GError* err = nullptr;
  if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), res, &err)) {
    d->done(tolve::success());
  } else {
    std::string msg = err ? err->message : "clearing failed";
    if (err) g_error_free(err);
    d->done(tolve::error(msg));
  }
}
}  // namespace

// The id serves to find a data manager; the windows share one web context, so the clearing is not
// confined to this window. If the window is gone, the error is returned and done is not called;
// otherwise done reports the result later.
tolve::Result<void> GtkBackend::clear_browsing_data(std::uint64_t id,
                                                    std::function<void(tolve::Result<void>)> done) {
  View* v = find(id);
  if (!v) return gone();
  WebKitWebsiteDataManager* m = webkit_web_view_get_website_data_manager(v->webview);
  // A time span of 0 means data of any age.
  webkit_website_data_manager_clear(m, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, clear_cb,
                                    new ClearDone{std::move(done)});
  return tolve::success();
}

tolve::Result<void> GtkBackend::eval(std::uint64_t id, const std::string& js) {
  View* v = find(id);
  if (!v) return gone();
  // The null world is the page's own, so the script sees the page's globals. No callback is given:
  // the result and any script error are dropped.
  webkit_web_view_evaluate_javascript(v->webview, js.c_str(), gssize(js.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return tolve::success();
}

tolve::Result<void> GtkBackend::deliver(std::uint64_t id, const std::string& js) {
  View* v = find(id);
  if (!v) return gone();
  // Runs in the bridge's script world, where the native end lives; page scripts share the document
  // with it but not its globals.
  webkit_web_view_evaluate_javascript(v->webview, js.c_str(), gssize(js.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
  return tolve::success();
}

tolve::Result<void> GtkBackend::set_builtin_error_page(std::uint64_t id, bool on) {
  View* v = find(id);
  if (!v) return gone();
  v->builtin_error_page = on;
  return tolve::success();
}

tolve::Result<void> GtkBackend::add_navigation_handler(std::uint64_t id, NavigationHandler h) {
  View* v = find(id);
  if (!v) return gone();
  v->navigation_handlers.push_back(std::move(h));
  return tolve::success();
}

tolve::Result<NativeWebView> GtkBackend::native(std::uint64_t id) {
  View* v = find(id);
  if (!v) return gone();
  // Both pointers are borrowed and become invalid when the window is destroyed, so callers should
  // fetch them anew rather than keep them.
  return NativeWebView{v->webview, v->window};
}

}  // namespace tolve::framework::gtk
