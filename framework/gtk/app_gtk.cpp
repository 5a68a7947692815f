/*
 * Runs the application on GTK and WebKitGTK. AppBuilder::run builds the core and the backend,
 * connects the core's task queue to the GLib main loop, runs the start-up hook and then stays in
 * the loop until it quits. Page calls arrive in on_message, are unpacked into an IpcRequest and go
 * to the core, which answers through the request's reply function. Two URI schemes are served
 * beside this: one gives out the packed assets, the other turns direct IPC requests down. GTK
 * objects belong to the loop thread, so replies from other threads are posted to it.
 */
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gtk_backend.h"
#include "native.h"

namespace tolve::framework::gtk {

using detail::AppCore;

GtkBackend::GtkBackend(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

// Windows go first, while the web context and the loop still exist. Both pointers are tested
// because init can fail before it has set them.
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
      // One unreadable certificate is reported and skipped; the rest still take effect.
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
  // Without an identifier there is no directory to name, so the website data stays in memory and
  // data_dir stays empty, which also skips the cookie file below.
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
    // Mode 0700 keeps a newly made directory, which holds the cookies, to the user alone.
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
  // The callbacks get `this` as a plain pointer with no destroy notifier, so the backend must live
  // as long as the context can deliver requests.
  webkit_web_context_register_uri_scheme(context_, kIpcScheme, ipc_cb, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kLocalScheme, asset_cb, this, nullptr);
  trust_certificates();

  const Icon& icon = core_->context().icon();
  // Four bytes per pixel: a 32 by 32 icon needs at least 4096 bytes. The pixbuf reads the icon's
  // memory without copying it, so a short buffer would be read past its end, and the icon's bytes
  // must stay in place while the pixbuf is in use.
  if (!icon.rgba.empty() && icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() >= std::size_t(icon.width) * std::size_t(icon.height) * 4) {
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                              icon.width, icon.height, icon.width * 4, nullptr,
                                              nullptr);
    gtk_window_set_default_icon(pix);
    g_object_unref(pix);
  }
  // A null context means GLib's default one, which is also where g_idle_add_full puts the sources
  // that drain the task queue.
  loop_ = g_main_loop_new(nullptr, FALSE);
  return tolve::success();
}

void GtkBackend::run() { g_main_loop_run(loop_); }

void GtkBackend::quit() {
  if (loop_) g_main_loop_quit(loop_);
}

void GtkBackend::destroy_all() {
  // The window pointers are collected first, because destroying a window runs its destroy
  // handlers, and one that changed views_ would upset an iteration over it.
  std::vector<GtkWindow*> windows;
  for (auto& [id, v] : views_) windows.push_back(v->window);
  for (auto* w : windows) gtk_widget_destroy(GTK_WIDGET(w));
}

// ---- the IPC scheme

namespace {

// Answers a scheme request with a JSON body and the headers a cross-origin caller needs. The
// stream holds its own reference to the bytes and the response its own to the stream, so each
// local reference is dropped as soon as it has been handed on.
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

}  // namespace

void GtkBackend::on_ipc(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_c = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::string origin = origin_c ? origin_c : "";
  // A CORS preflight carries no call of its own, so it gets an empty 204 before the method and the
  // command are looked at.
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    finish(request, 204, "", origin);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The command is the path without its leading slash, percent-decoded: "/open%20file" gives "open
  // file". A missing path or a bad escape leaves it empty.
  char* decoded = path && path[0] == '/' ? g_uri_unescape_string(path + 1, nullptr) : nullptr;
  std::string command = decoded ? decoded : "";
  g_free(decoded);
  if (!method || std::strcmp(method, "POST") != 0) {
    finish(request, 405, to_json_text(Json("IPC calls must use POST")), origin);
    return;
  }
  WebKitWebView* wv = webkit_uri_scheme_request_get_web_view(request);
  detail::IpcRequest req;
  // The id is stored in the pointer value itself, not behind it. A view without the data gives
  // null and so id 0, the same as a request without a view.
  req.webview_id = wv ? std::uint64_t(reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(wv), "fw-id"))) : 0;
  if (origin_c) req.origin = origin;
  req.command = command;
  // Calls come through the page bridge's script messages. A request to the scheme is judged
  // like a call (so a caller that the table refuses hears the same refusal) and then refused
  // without its body being touched: asking the engine for some bodies (a Blob) does not
  // return, or crashes, and a blocked loop thread stops every window.
  auto admitted = core_->admit_ipc(req);
  // Both outcomes answer 400; admission decides just which text the caller reads.
  finish(request, 400, to_json_text(Json(admitted.ok() ? std::string(kBridgeOnlyText) : admitted.error())),
         origin);
}

// ---- the bridge's script messages

namespace {

// The answer channel of one script message: answers it (on the loop thread) and lets it go.
std::function<void(bool, std::string)> message_reply(const std::shared_ptr<AppCore>& core,
                                                     WebKitScriptMessageReply* reply,
                                                     JSCContext* context) {
  // Both objects must outlive this callback, since the answer may come much later. The references
  // are released where the answer is delivered, so the returned function must be called no more
  // than once.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return [core, reply, context](bool ok, std::string text) {
    auto done = [reply, context, ok, text = std::move(text)]() mutable {
      // The first character carries the outcome and the rest is the text: success with "[1]" is
      // sent as "1[1]".
      text.insert(text.begin(), ok ? '1' : '0');
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // JavaScript values and the reply object are touched on the loop thread only; a caller on
    // another thread, such as a worker, has the delivery queued.
    if (core->loop().on_loop_thread()) done();
    else (void)core->loop().post(done);  // the loop is gone: the page is gone with it
  };
}

// Item `index` of the array `message` as a string, if it is one.
std::optional<std::string> string_at(JSCValue* message, guint index) {
  JSCValue* item = jsc_value_object_get_property_at_index(message, index);
  std::optional<std::string> out;
  if (jsc_value_is_string(item)) {
    // Taken as bytes with a length, so a NUL inside the string does not cut it short.
    if (GBytes* bytes = jsc_value_to_string_as_bytes(item)) {
      gsize n = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
      out.emplace(data ? data : "", n);
      g_bytes_unref(bytes);
    }
  }
  g_object_unref(item);
  return out;
}

// One call as the bridge's native end sends it (bridge.js): KIND origin "\n" command "\n"
// body, or [KIND, origin, command, body]; KIND "J" for JSON text, "B" for bytes.
struct Message {
  char kind = 0;
  std::string origin, command, body;
  std::shared_ptr<const void> owner;  // when set, the body is `view`, which it keeps alive
  std::string_view view;
  std::string_view text() const { return owner ? view : std::string_view(body); }
};

std::optional<Message> read_message(JSCValue* message) {
  Message m;
  if (jsc_value_is_string(message)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    if (!bytes) return std::nullopt;
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
    std::string_view all(data ? data : "", n);
    // The search starts at 1 to step over the kind. In "Jab\nping\n{}" the breaks are at 3 and 8,
    // which gives the origin "ab", the command "ping" and the body "{}". Later line breaks belong
    // to the body.
    auto first = all.find('\n', 1), second = first == all.npos ? all.npos : all.find('\n', first + 1);
    if (all.empty() || second == all.npos) {
      g_bytes_unref(bytes);
      return std::nullopt;
    }
    m.kind = all[0];
    m.origin = all.substr(1, first - 1);
    m.command = all.substr(first + 1, second - first - 1);
    m.body = all.substr(second + 1);
    // `all` points into these bytes, so they are released only after the fields have been copied
    // out.
    g_bytes_unref(bytes);
  } else if (jsc_value_is_array(message)) {
    auto kind = string_at(message, 0), origin = string_at(message, 1),
         command = string_at(message, 2);
    if (!kind || kind->size() != 1 || !origin || !command) return std::nullopt;
    m.kind = (*kind)[0];
    m.origin = std::move(*origin);
    m.command = std::move(*command);
    // The body, as the engine wrote it out (a long one is not copied again).
    JSCValue* body = jsc_value_object_get_property_at_index(message, 3);
    GBytes* bytes = jsc_value_is_string(body) ? jsc_value_to_string_as_bytes(body) : nullptr;
    g_object_unref(body);
    if (!bytes) return std::nullopt;
    // The owner gives up the GBytes reference when its last copy goes, so `view` stays valid
    // wherever the owner is passed along with it.
    m.owner = std::shared_ptr<const void>(bytes, [](const void* b) { g_bytes_unref(const_cast<GBytes*>(static_cast<const GBytes*>(b))); });
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
    m.view = std::string_view(data ? data : "", n);
  } else {
    return std::nullopt;
  }
  if (m.kind != 'J' && m.kind != 'B') return std::nullopt;
  return m;
}

// The bytes of `text`, the code points 0 to 255 written as UTF-8 (one byte each below 128,
// two from there on); nullopt when it holds anything else.
std::optional<std::string> byte_string(std::string_view text) {
  // The result is never longer than the text, so one allocation is enough; it is cut to the true
  // length at the end.
  std::string out(text.size(), '\0');
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // U+0080 to U+00FF have the lead byte C2 or C3 in UTF-8. A different lead byte means a code
      // point above 255, and a lead byte at the end has no partner.
      if ((c != 0xC2 && c != 0xC3) || i + 1 == text.size()) return std::nullopt;
      // C3 A9 becomes (3 << 6) | 0x29 = 0xE9.
      c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
    }
    out[n++] = char(c);
  }
  out.resize(n);
  return out;
}

}  // namespace

void GtkBackend::on_message(View* v, JSCValue* message, WebKitScriptMessageReply* reply) {
  detail::IpcRequest req;
  req.webview_id = v->id;
  // Set before the message is read, so that a malformed one can be answered too.
  req.reply = message_reply(core_, reply, jsc_value_get_context(message));
  // No page script can post here: only the bridge's own world can.
  auto m = read_message(message);
  if (!m) {
    req.reply(false, to_json_text(Json("IPC message malformed")));
    return;
  }
  req.origin = std::move(m->origin);
  req.command = std::move(m->command);
  req.bytes = m->kind == 'B';
  const std::size_t cap = core_->context().config().max_ipc_body;
  auto too_large = [cap] { return "IPC body larger than " + std::to_string(cap) + " bytes"; };
  if (!req.bytes) {
    if (m->text().size() > cap) {
      // An oversized or undecodable body is not answered here: the error travels in the request,
      // and handle_ipc receives it along with the origin and the command.
      req.body_error = too_large();
    } else if (m->owner) {
      // The owner moves together with the view, which keeps the borrowed text alive inside the
      // request without a copy.
      req.body_owner = std::move(m->owner);
      req.body_view = m->view;
    } else {
      req.body = std::move(m->body);
    }
  } else if (m->text().size() / 2 > cap) {
    req.body_error = too_large();
  } else if (auto bytes = byte_string(m->text()); !bytes) {
    req.body_error = "IPC message malformed";
  } else if (bytes->size() > cap) {
    req.body_error = too_large();
  } else {
    req.body = std::move(*bytes);
  }
  core_->handle_ipc(std::move(req));
}

// ---- the local asset scheme

void GtkBackend::on_asset(WebKitURISchemeRequest* request) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  // A missing or empty path counts as the root, which stands for "/index.html". Lookup keys keep
  // their leading slash.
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
  // The string moves to the heap before its address is taken, since moving it can change where its
  // characters lie. The GBytes borrows that memory and deletes the string when its last reference
  // goes, which may be after this method has returned.
  std::string* data = new std::string(std::move(bytes.value()));
  GBytes* gb = g_bytes_new_with_free_func(data->data(), data->size(),
                                          [](gpointer d) { delete static_cast<std::string*>(d); }, data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(gb)));
  g_bytes_unref(gb);
  g_object_unref(stream);
  // A string_view has no promised terminating NUL, so the type is copied into a string that lasts
  // for the call.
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
    // Several flags can be set at once and the first match wins: a certificate that is both
    // expired and issued for another host is reported as expired.
    if (tls_flags & G_TLS_CERTIFICATE_REVOKED) return S::kCertificateRevoked;
    if (tls_flags & G_TLS_CERTIFICATE_EXPIRED) return S::kCertificateExpired;
    if (tls_flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return S::kCertificateCommonNameIsIncorrect;
    if (tls_flags != 0) return S::kCertificateIsInvalid;
    // From here no flag is set, so the error itself is from the TLS domain and its code decides.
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

}  // namespace tolve::framework::gtk

namespace tolve::framework {

namespace {
// Runs the queued tasks once per wake. Removing the source is right because the next wake adds a
// new one; its removal also calls drop_core, which frees the pointer that kept the core alive
// meanwhile.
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
  // The core's own loop stores the wake function, so a strong pointer in it would keep the core
  // alive forever.
  std::weak_ptr<detail::AppCore> weak = core;
  core->loop().start([weak] {
    if (auto c = weak.lock())
      g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, new std::shared_ptr<detail::AppCore>(c), drop_core);
  });

  AppHandle app = core->handle();
  gtk::install_native_sets(app);  // what the window, web-view and image sets ask of GTK
  // The queue is already open here, so the hook can post tasks; they run once the main loop does.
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
      // The backend is destroyed on return, while an AppHandle may still hold the core, so the
      // core must not keep the pointer.
      core->set_backend(nullptr);
      return tolve::error("start-up hook failed: " + r.error());
    }
  }
  backend->run();

  // The loop has ended: refuse every further request, fail the waiters, end the process.
  core->stop_accepting();
  core->loop().stop();
  backend->destroy_all();
  // _Exit runs no destructors or exit handlers and flushes no streams, so the output is flushed by
  // hand. On this path run does not return; its error result is for failures before the loop
  // starts.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(core->exit_code());
}

}  // namespace tolve::framework
