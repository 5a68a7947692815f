// IPC round trips per second through the framework, against bare WebKitGTK page-to-native
// round trips on the same machine, printed as ratios. Not a test; run it on a display:
//   tests/harness/with-display <build>/bench/framework-ipc/framework_ipc_bench
// Each variant runs in a process of its own (the framework's run ends its process):
//   framework  window.__SHELL__.core.invoke('ping') answered by an invoke handler
//   isolated   the same from a script world of its own (the framework's transport, bare):
//              the loop runs in that world, as the framework's bridge does
//   message    window.webkit.messageHandlers.bench.postMessage() with a reply, from the page
//   scheme     fetch() of a custom scheme answered directly
#include <algorithm>
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "framework/app.h"

namespace {

// Length of the timed part of a run. It is spliced into the page as 3000 ms, so the full benchmark
// measures for 4 variants x 3 rounds x 3 s = 36 s, with start-ups and warm-ups on top.
constexpr int kSeconds = 3;

// The page loop: warm up, then as many sequential round trips as fit in kSeconds.
std::string page(const std::string& call, const std::string& done) {
  // `call` becomes the body of an async function with `i` in scope and must return the round
  // trip's promise; `done` can use `n` and `ms`. The next call starts only after the last one is
  // answered, so the rate reflects latency, not parallel throughput. The last call may end past
  // the limit, which is why `ms` is read again after the loop.
  return "<!doctype html><meta charset=utf-8><script>\n"
         "async function call(i) { " + call + " }\n"
         "(async function () {\n"
         "  for (let i = 0; i < 300; i++) await call(i);\n"
         "  const t0 = performance.now(); let n = 0;\n"
         "  while (performance.now() - t0 < " + std::to_string(kSeconds * 1000) + ") { await call(n); n++; }\n"
         "  const ms = performance.now() - t0;\n"
         "  " + done + "\n"
         "})();\n</script>";
}

// 6000 trips in 3000 ms print as 2000.0. This line is what `measure` scans from the pipe; a pipe
// is block-buffered, so the flush gets it out however the process ends.
void print_rate(double n, double ms) { std::printf("%.1f\n", n * 1000.0 / ms); std::fflush(stdout); }

// The number reaches the parent through the "result" command; the return codes here cover only the
// ways the run can fail.
int run_framework() {
  // Static storage keeps the compressed page alive until the process ends, even if the asset table
  // holds only a view of it.
  static std::vector<std::uint8_t> compressed;
  std::string html = page("return window.__SHELL__.core.invoke('ping', {i});",
                          "window.__SHELL__.core.invoke('result', {n, ms});");
  // `n` goes in as the buffer's capacity and comes out as the compressed length, so the buffer is
  // sized for the worst case first and cut to `n` afterwards.
  compressed.resize(BrotliEncoderMaxCompressedSize(html.size()));
  std::size_t n = compressed.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, html.size(),
                        reinterpret_cast<const std::uint8_t*>(html.data()), &n, compressed.data());
  compressed.resize(n);
  tolve::framework::AssetTable assets;
  assets.add("/bench.html", compressed);
  tolve::framework::CapabilityTable table;
  // Both commands the page invokes need an entry, under the same "bench" that the window is built
  // with below.
  for (const char* key : {"ping", "result"})
    if (!table.allow(key, {tolve::framework::PageContext::local(), {"bench"}, {}}).ok()) return 2;
  tolve::framework::Context ctx(tolve::framework::Config{.product_name = "bench", .identifier = "", .version = "0"},
                  std::move(assets), tolve::framework::Icon{}, std::move(table), {});
  auto b = tolve::framework::AppBuilder::with_defaults();
  b.invoke_handler([](tolve::framework::Invoke call) {
    if (call.command() == "ping") {
      // Echoes the payload, so the JSON travels both ways as it does in the bare variants.
      call.resolve(call.payload().json());
      return true;
    }
    if (call.command() == "result") {
      // Printed before the exit is requested, since this line is all the parent reads.
      print_rate(call.payload().json()["n"].get<double>(), call.payload().json()["ms"].get<double>());
      (void)call.app().exit(0);
      call.resolve(nullptr);
      return true;
    }
    return false;
  });
  b.setup([](tolve::framework::AppHandle& app) -> tolve::Result<void> {
    auto w = app.window_builder("bench", tolve::framework::Address::local("bench.html")).build();
    if (!w.ok()) return tolve::error(w.error());
    return tolve::success();
  });
  // Reached past this call only when the run gives back an error.
  tolve::Error e = std::move(b).run(std::move(ctx));
  std::fprintf(stderr, "%s\n", e.message.c_str());
  return 1;
}

// Serves both message variants. A ping is {i} and the final report is {n, ms}, so the "ms"
// property tells them apart; the report ends the process without a reply.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (jsc_value_object_has_property(value, "ms")) {
    JSCValue* n = jsc_value_object_get_property(value, "n");
    JSCValue* ms = jsc_value_object_get_property(value, "ms");
    print_rate(jsc_value_to_double(n), jsc_value_to_double(ms));
    g_object_unref(n);
    g_object_unref(ms);
    std::exit(0);
  }
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

// Answers each POST with its own body, which the page parses as JSON. The body stream may be null,
// and then the text stays empty.
void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  std::string text;
  char buf[4096];
  gssize got;
  while (body && (got = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr)) > 0) text.append(buf, std::size_t(got));
  if (body) g_object_unref(body);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::strcmp(path, "/result") == 0) {
    // The pattern relies on JSON.stringify writing `n` first and no spaces, as in
    // {"n":6000,"ms":3000.5}. If nothing matches, the defaults print 0.0 instead of dividing by
    // zero.
    double n = 0, ms = 1;
    std::sscanf(text.c_str(), "{\"n\":%lf,\"ms\":%lf", &n, &ms);
    print_rate(n, ms);
    std::exit(0);
  }
  // g_bytes_new copies the text, so the response does not depend on this function's local string.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(text.size()));
  g_object_unref(stream);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

enum class Bare { kScheme, kMessage, kIsolated };

// Nothing here quits the GTK loop: a run ends through std::exit in a handler, so the return is not
// the normal way out.
int run_bare(Bare kind) {
  const bool scheme = kind == Bare::kScheme;
  gtk_init(nullptr, nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string html;
  if (scheme) {
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    // Without this, an https page's fetch to the scheme would count as mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(sec, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "bench");
    webkit_web_context_register_uri_scheme(ctx, "bench", on_scheme, nullptr, nullptr);
    html = page("return fetch('bench://localhost/ping', {method: 'POST', body: JSON.stringify({i})}).then(r => r.json());",
                "fetch('bench://localhost/result', {method: 'POST', body: JSON.stringify({n, ms})});");
  } else {
    // Null selects the page's own world. The handler exists only in the world it is registered
    // for.
    const char* world = kind == Bare::kIsolated ? "bench-world" : nullptr;
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", world);
    g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
    html = page("return window.webkit.messageHandlers.bench.postMessage({i});",
                "window.webkit.messageHandlers.bench.postMessage({n, ms});");
    if (world) {
      // The page's script tag holds the loop; in the world of its own it runs as a user script.
      std::string body = html.substr(html.find("<script>") + 8);
      // Keeps just the text between the script tags, because a user script is plain JavaScript.
      body = body.substr(0, body.rfind("</script>"));
      WebKitUserScript* script = webkit_user_script_new_for_world(
          body.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
          world, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
      // The replacement page has no script, so the loop runs once, in the separate world only.
      html = "<!doctype html><meta charset=utf-8><p>bench";
    }
  }
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* wv = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(win), wv);
  gtk_window_set_default_size(GTK_WINDOW(win), 400, 300);
  gtk_widget_show_all(win);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(wv), html.c_str(), "https://localhost/");
  gtk_main();
  return 1;
}

// Gives 0 when the child cannot start or prints no number. pclose waits for the child to end, so
// variants never compete with each other.
double measure(const char* self, const char* variant) {
  std::string cmd = std::string(self) + " " + variant;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  double v = 0;
  if (std::fscanf(p, "%lf", &v) != 1) v = 0;
  pclose(p);
  return v;
}

}  // namespace

// With an argument the program is a child running one variant; without one it is the parent that
// starts the children and compares them.
int main(int argc, char** argv) {
  if (argc > 1) {
    std::string v = argv[1];
    if (v == "framework") return run_framework();
    if (v == "isolated") return run_bare(Bare::kIsolated);
    if (v == "message") return run_bare(Bare::kMessage);
    if (v == "scheme") return run_bare(Bare::kScheme);
    std::fprintf(stderr, "usage: %s [framework|isolated|message|scheme]\n", argv[0]);
    return 64;
  }
  // Keeps a value that is already set; the children inherit it.
  setenv("XDG_DATA_HOME", "/tmp/framework-ipc-bench", 0);
  char self[4096];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 2;
  self[len] = 0;
  // Interleaved rounds, best of each: the machines are shared, and a round that a neighbour's
  // load slowed down says nothing about either side.
  const int rounds = 3;
  // Starting at 0 lets a failed round lose to any round that worked.
  double fwr = 0, iso = 0, msg = 0, sch = 0;
  for (int r = 0; r < rounds; ++r) {
    fwr = std::max(fwr, measure(self, "framework"));
    iso = std::max(iso, measure(self, "isolated"));
    msg = std::max(msg, measure(self, "message"));
    sch = std::max(sch, measure(self, "scheme"));
  }
  std::printf("framework invoke:              %8.0f round trips/s\n", fwr);
  std::printf("bare isolated-world message:   %8.0f round trips/s\n", iso);
  std::printf("bare message handler:          %8.0f round trips/s\n", msg);
  std::printf("bare custom-scheme fetch:      %8.0f round trips/s\n", sch);
  // A variant that failed in every round has no ratio, which also avoids dividing by zero. 3000
  // against 4000 gives 0.75; above 1 the framework is faster.
  if (iso > 0) std::printf("ratio framework / bare isolated-world message: %.2f\n", fwr / iso);
  if (msg > 0) std::printf("ratio framework / bare message handler:        %.2f\n", fwr / msg);
  if (sch > 0) std::printf("ratio framework / bare custom scheme:          %.2f\n", fwr / sch);
  // Success needs a rate from each variant in at least one round.
  return fwr > 0 && iso > 0 && msg > 0 && sch > 0 ? 0 : 1;
}
