#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gtk_backend.h"
#include "native.h"

namespace fw::gtk {

using detail::AppCore;

GtkBackend::GtkBackend(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

GtkBackend::~GtkBackend() {
  destroy_all();
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_object_unref(context_);
}

namespace {

void ipc_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkBackend*>(self)->on_ipc(request);
}
void asset_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkBackend*>(self)->on_asset(request);
}

}  // namespace

void GtkBackend::trust_certificates() {
  // WebKitGTK has no setting for an extra CA; it accepts a given certificate for a given host.
  for (const TrustedCertificate& t : core_->context().config().trusted_certificates) {
    GError* err = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(t.pem.c_str(), -1, &err);
    if (!cert) {
      std::fprintf(stderr, "framework: a trusted certificate is unreadable: %s\n", err->message);
      g_error_free(err);
      continue;
    }
    for (const auto& host : t.hosts)
      webkit_web_context_allow_tls_certificate_for_host(context_, cert, host.c_str());
    g_object_unref(cert);
  }
}

tolve::Result<void> GtkBackend::init() {
  const std::string& ident = core_->context().identifier();
  WebKitWebsiteDataManager* data = nullptr;
  std::string data_dir;
  if (ident.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    data_dir = std::string(g_get_user_data_dir()) + "/" + ident;
    std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + ident;
    data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                           "base-cache-directory", cache_dir.c_str(), nullptr);
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!context_) return tolve::error("cannot create the web context");
  if (!data_dir.empty()) {
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    std::string cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
  // The IPC scheme must be secure, or https pages may not fetch it; CORS-enabled, so the
  // engine sends the calling frame's Origin and honours the reply's Allow-Origin.
  webkit_security_manager_register_uri_scheme_as_secure(sec, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kIpcScheme);
  // The local page is a secure origin of its own.
  webkit_security_manager_register_uri_scheme_as_secure(sec, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kLocalScheme);
  webkit_web_context_register_uri_scheme(context_, kIpcScheme, ipc_cb, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kLocalScheme, asset_cb, this, nullptr);
  trust_certificates();

  const Icon& icon = core_->context().icon();
  if (!icon.rgba.empty() && icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() >= std::size_t(icon.width) * std::size_t(icon.height) * 4) {
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                              icon.width, icon.height, icon.width * 4, nullptr,
                                              nullptr);
    gtk_window_set_default_icon(pix);
    g_object_unref(pix);
  }
  loop_ = g_main_loop_new(nullptr, FALSE);
  return tolve::success();
}

void GtkBackend::run() { g_main_loop_run(loop_); }

void GtkBackend::quit() {
  if (loop_) g_main_loop_quit(loop_);
}

void GtkBackend::destroy_all() {
  std::vector<GtkWindow*> windows;
  for (auto& [id, v] : views_) windows.push_back(v->window);
  for (auto* w : windows) gtk_widget_destroy(GTK_WIDGET(w));
}

// ---- the IPC scheme

namespace {

void finish(WebKitURISchemeRequest* request, int status, const std::string& body,
            const std::string& origin) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Without Allow-Origin the calling page could not read the answer.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              origin.empty() ? "*" : origin.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The reply channel of one request: finishes it (on the loop thread) and lets it go.
std::function<void(bool, std::string)> reply_to(const std::shared_ptr<AppCore>& core,
                                                WebKitURISchemeRequest* request,
                                                const std::string& origin) {
  g_object_ref(request);
  return [core, request, origin](bool ok, std::string text) {
    auto done = [request, origin, ok, text = std::move(text)] {
      finish(request, ok ? 200 : 400, text, origin);
      g_object_unref(request);
    };
    if (core->loop().on_loop_thread()) done();
    else (void)core->loop().post(done);  // the loop is gone: the page is gone with it
  };
}

// The first room for a body; it doubles whenever it is full. Its pages are touched only as
// the body fills them, so a large first room costs a small body nothing.
constexpr std::size_t kFirstRoom = std::size_t{256} << 10;

// One request body being read. A body's stream may be fed through this very loop, so it is
// read with asynchronous reads, piece by piece, never with a blocking one; the request is
// handed to the core once the stream has ended or failed, or once the body has passed the cap.
struct BodyRead {
  std::shared_ptr<AppCore> core;
  WebKitURISchemeRequest* request = nullptr;  // referenced
  GInputStream* in = nullptr;                 // referenced
  GCancellable* cancel = nullptr;             // cancelled when the calling web view goes away
  GWeakRef webview;                           // the calling web view, while it lives
  gulong destroy_handler = 0;
  std::string origin;
  std::size_t cap = 0;
  char* buf = nullptr;   // the body read so far (malloc'd: growing it moves no bytes)
  std::size_t room = 0;  // the size of buf
  std::size_t size = 0;  // bytes read into buf
  detail::IpcRequest req;

  BodyRead(std::shared_ptr<AppCore> c, WebKitURISchemeRequest* r, GInputStream* stream,
           WebKitWebView* wv)
      : core(std::move(c)), request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))), in(stream),
        cancel(g_cancellable_new()) {
    g_weak_ref_init(&webview, wv);
    if (wv)
      destroy_handler = g_signal_connect(wv, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer token) {
        g_cancellable_cancel(static_cast<GCancellable*>(token));
      }), cancel);
  }
  ~BodyRead() {
    if (GObject* wv = static_cast<GObject*>(g_weak_ref_get(&webview))) {
      if (destroy_handler) g_signal_handler_disconnect(wv, destroy_handler);
      g_object_unref(wv);
    }
    g_weak_ref_clear(&webview);
    g_object_unref(cancel);
    g_object_unref(in);
    g_object_unref(request);
    std::free(buf);
  }
  BodyRead(const BodyRead&) = delete;
  BodyRead& operator=(const BodyRead&) = delete;
};

void read_piece(BodyRead* r);

// Hands the request over to the core (which answers it, or refuses it when its web view has
// gone meanwhile) and ends the read.
void hand_over(BodyRead* r, std::optional<std::string> error) {
  if (error) r->req.body_error = std::move(error);
  else r->req.body.assign(r->buf, r->size);
  r->req.reply = reply_to(r->core, r->request, r->origin);
  auto core = r->core;
  auto req = std::move(r->req);
  delete r;
  core->handle_ipc(std::move(req));
}

// Takes `n` more bytes (or the end, or a failure) into the body; false when the read is over
// (the request has been handed over).
bool take_piece(BodyRead* r, gssize n, GError* err) {
  if (n < 0) {
    std::string msg = err ? err->message : "read error";
    if (err) g_error_free(err);
    hand_over(r, "IPC body unreadable: " + msg);
    return false;
  }
  if (n == 0) {
    hand_over(r, std::nullopt);
    return false;
  }
  r->size += std::size_t(n);
  if (r->size > r->cap) {
    hand_over(r, "IPC body larger than " + std::to_string(r->cap) + " bytes");
    return false;
  }
  return true;
}

// Makes room for the next piece; gives its size (0 when out of memory).
std::size_t next_piece(BodyRead* r) {
  if (r->size == r->room) {
    // One byte past the cap is enough to tell that a body is too large.
    std::size_t want = r->room ? r->room * 2 : kFirstRoom;
    if (want > r->cap) want = r->cap + 1;
    char* grown = static_cast<char*>(std::realloc(r->buf, want));
    if (!grown) return 0;
    r->buf = grown;
    r->room = want;
  }
  return r->room - r->size;
}

void piece_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<BodyRead*>(data);
  GError* err = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &err);
  if (take_piece(r, n, err)) read_piece(r);
}

void read_piece(BodyRead* r) {
  // What a pollable stream already holds is taken at once, without waiting for the loop; the
  // rest comes through asynchronous reads.
  if (G_IS_POLLABLE_INPUT_STREAM(r->in) &&
      g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(r->in))) {
    for (;;) {
      const std::size_t piece = next_piece(r);
      if (piece == 0) return hand_over(r, "IPC body unreadable: out of memory");
      GError* err = nullptr;
      gssize n = g_pollable_input_stream_read_nonblocking(
          G_POLLABLE_INPUT_STREAM(r->in), r->buf + r->size, piece, r->cancel, &err);
      if (n < 0 && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        g_error_free(err);
        break;
      }
      if (!take_piece(r, n, err)) return;
    }
  }
  const std::size_t piece = next_piece(r);
  if (piece == 0) return hand_over(r, "IPC body unreadable: out of memory");
  g_input_stream_read_async(r->in, r->buf + r->size, piece, G_PRIORITY_DEFAULT,
                            r->cancel, piece_read, r);
}

}  // namespace

void GtkBackend::on_ipc(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_c = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::string origin = origin_c ? origin_c : "";
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    finish(request, 204, "", origin);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* decoded = path && path[0] == '/' ? g_uri_unescape_string(path + 1, nullptr) : nullptr;
  std::string command = decoded ? decoded : "";
  g_free(decoded);
  if (!method || std::strcmp(method, "POST") != 0) {
    finish(request, 405, to_json_text(Json("IPC calls must use POST")), origin);
    return;
  }
  WebKitWebView* wv = webkit_uri_scheme_request_get_web_view(request);
  std::uint64_t id = wv ? std::uint64_t(reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(wv), "fw-id"))) : 0;

  detail::IpcRequest req;
  req.webview_id = id;
  if (origin_c) req.origin = origin;
  req.command = command;
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  // String bodies arrive as text/plain (JSON text); buffers arrive without a type (bytes).
  req.bytes = !(type && (std::strcmp(type, "text/plain") == 0 || std::strcmp(type, "application/json") == 0));

  // A caller that would be refused (no Origin, an opaque one, a frame the table does not
  // admit, a web view that is not ours) is refused before its body is touched: asking the
  // engine for a Blob body (webkit_uri_scheme_request_get_http_body) does not return, and a
  // blocked loop thread stops every window.
  if (auto admitted = core_->admit_ipc(req); !admitted.ok()) {
    finish(request, 400, to_json_text(Json(admitted.error())), origin);
    return;
  }

  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) {
    req.reply = reply_to(core_, request, origin);
    core_->handle_ipc(std::move(req));
    return;
  }
  auto* read = new BodyRead(core_, request, in, wv);
  read->origin = std::move(origin);
  read->cap = core_->context().config().max_ipc_body;
  read->req = std::move(req);
  read_piece(read);
}

// ---- the local asset scheme

void GtkBackend::on_asset(WebKitURISchemeRequest* request) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  std::string path = p && *p ? p : "/";
  if (path == "/") path = "/index.html";
  const auto* compressed = core_->context().assets().find(path);
  if (!compressed) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto bytes = decompress_asset(*compressed);
  if (!bytes.ok()) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "asset %s: %s", path.c_str(),
                              bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::string* data = new std::string(std::move(bytes.value()));
  GBytes* gb = g_bytes_new_with_free_func(data->data(), data->size(),
                                          [](gpointer d) { delete static_cast<std::string*>(d); }, data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(gb)));
  g_bytes_unref(gb);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime_type_for(path)).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// ---- load errors

WebErrorStatus map_load_error(const GError* error, GTlsCertificateFlags tls_flags) {
  using S = WebErrorStatus;
  if (!error) return S::kUnknown;
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
    return S::kOperationCanceled;
  if (error->domain == G_RESOLVER_ERROR) return S::kHostNameNotResolved;
  if (error->domain == G_TLS_ERROR || tls_flags != 0) {
    if (tls_flags & G_TLS_CERTIFICATE_REVOKED) return S::kCertificateRevoked;
    if (tls_flags & G_TLS_CERTIFICATE_EXPIRED) return S::kCertificateExpired;
    if (tls_flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return S::kCertificateCommonNameIsIncorrect;
    if (tls_flags != 0) return S::kCertificateIsInvalid;
    if (error->domain == G_TLS_ERROR && error->code == G_TLS_ERROR_CERTIFICATE_REQUIRED)
      return S::kClientCertificateContainsErrors;
    if (error->domain == G_TLS_ERROR && error->code == G_TLS_ERROR_BAD_CERTIFICATE)
      return S::kCertificateIsInvalid;
    return S::kErrorHttpInvalidServerResponse;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return S::kCannotConnect;
      case G_IO_ERROR_TIMED_OUT: return S::kTimeout;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_NOT_FOUND: return S::kServerUnreachable;
      case G_IO_ERROR_CONNECTION_CLOSED: return S::kConnectionReset;  // also EPIPE
      case G_IO_ERROR_NOT_CONNECTED: return S::kDisconnected;
      case G_IO_ERROR_CANCELLED: return S::kOperationCanceled;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED: return S::kCannotConnect;
      default: return S::kUnexpectedError;
    }
  }
  if (error->domain == SOUP_SESSION_ERROR) {
    switch (error->code) {
      case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
      case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION:
      case SOUP_SESSION_ERROR_REDIRECT_BAD_URI: return S::kRedirectFailed;
      default: return S::kErrorHttpInvalidServerResponse;
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR) return S::kUnknown;
  return S::kUnexpectedError;
}

}  // namespace fw::gtk

namespace fw {

namespace {
gboolean drain_cb(gpointer data) {
  (*static_cast<std::shared_ptr<detail::AppCore>*>(data))->loop().drain();
  return G_SOURCE_REMOVE;
}
void drop_core(gpointer data) { delete static_cast<std::shared_ptr<detail::AppCore>*>(data); }
}  // namespace

tolve::Error AppBuilder::run(Context context) && {
  if (!gtk_init_check(nullptr, nullptr))
    return tolve::error("cannot open the display (is DISPLAY set?)");
  auto core = std::make_shared<detail::AppCore>(std::move(context), std::move(invoke_), std::move(sets_));
  auto backend = std::make_unique<gtk::GtkBackend>(core);
  if (auto r = backend->init(); !r.ok()) return tolve::error(r.error());
  core->set_backend(backend.get());
  std::weak_ptr<detail::AppCore> weak = core;
  core->loop().start([weak] {
    if (auto c = weak.lock())
      g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, new std::shared_ptr<detail::AppCore>(c), drop_core);
  });

  AppHandle app = core->handle();
  gtk::install_native_sets(app);  // what the window, web-view and image sets ask of GTK
  if (setup_) {
    tolve::Result<void> r = tolve::error("start-up hook threw");
    try {
      r = setup_(app);
    } catch (const std::exception& e) {
      r = tolve::error(std::string("start-up hook threw: ") + e.what());
    }
    if (!r.ok()) {
      core->stop_accepting();
      core->loop().stop();
      backend->destroy_all();
      core->set_backend(nullptr);
      return tolve::error("start-up hook failed: " + r.error());
    }
  }
  backend->run();

  // The loop has ended: refuse every further request, fail the waiters, end the process.
  core->stop_accepting();
  core->loop().stop();
  backend->destroy_all();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(core->exit_code());
}

}  // namespace fw
