// Update streaming throughput: a page hands a 64 MiB installer to the real shell through
// tolve_update_chunk in 1 MiB pieces that it encodes in base64 itself, as a panel does.
// Measured in the same run against two baselines, printed as ratios:
//   bare message    the same base64 pieces, as the JSON text of each call, posted from a script
//                   world of its own in a bare WebKitGTK web view to a message handler with
//                   reply that only counts them (the framework's transport, bare)
//   bare scheme     the same pieces POSTed by the page of a bare web view to a custom URI scheme
//                   whose handler only counts them
//   disk            the same decoded bytes written straight to a file
// Not a test. Run it inside the harness's namespace and display with a test build (the shell
// trusts the fake platform's certificate only there): bench/update-stream/run.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shell_e2e.h"
#include "test_support/fake_platform.h"
#include "test_support/process.h"
#include "test_support/temp.h"

namespace {

using namespace std::chrono_literals;
namespace e2e = tolve::e2e;
namespace fs = std::filesystem;

constexpr int kPieces = 64;
constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr int kRounds = 3;
constexpr std::uint32_t kSeed = 0x2545F491u;

// The page's part, the same in both web views: make the installer's bytes (xorshift32 from a
// fixed seed, so that the native side can make the same ones), encode each piece in base64,
// then send the pieces one after the other, each round from the start; `begin()` and
// `send(piece)` are defined by the caller. The value is the best round in milliseconds.
std::string page_script(const std::string& begin, const std::string& send) {
  return R"JS(
    const MiB = 1 << 20, PIECES = )JS" + std::to_string(kPieces) + R"JS(, ROUNDS = )JS" +
         std::to_string(kRounds) + R"JS(;
    let x = )JS" + std::to_string(kSeed) + R"JS( | 0;
    const pieces = [];
    for (let p = 0; p < PIECES; p++) {
      const bytes = new Uint8Array(MiB);
      for (let i = 0; i < MiB; i += 4) {
        x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
        bytes[i] = x; bytes[i + 1] = x >>> 8; bytes[i + 2] = x >>> 16; bytes[i + 3] = x >>> 24;
      }
      let text = "";
      for (let i = 0; i < MiB; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      pieces.push(btoa(text));
    }
    const begin = async () => { )JS" + begin + R"JS( };
    const send = async (piece) => { )JS" + send + R"JS( };
    const rounds = [];
    let last = null;
    for (let r = 0; r < ROUNDS; r++) {
      await begin();
      const t0 = performance.now();
      for (const piece of pieces) last = await send(piece);
      rounds.push(performance.now() - t0);
    }
    return { ms: Math.min(...rounds), rounds, last };
  )JS";
}

// The installer's bytes as the page makes them.
std::vector<std::uint8_t> installer_bytes() {
  std::vector<std::uint8_t> out(kPieces * kPiece);
  std::uint32_t x = kSeed;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = std::uint8_t(x);
    out[i + 1] = std::uint8_t(x >> 8);
    out[i + 2] = std::uint8_t(x >> 16);
    out[i + 3] = std::uint8_t(x >> 24);
  }
  return out;
}

double mib_per_s(double ms) { return ms > 0 ? double(kPieces) * 1000.0 / ms : 0; }

// ---- The bare web view (its own process) --------------------------------------------------

std::size_t g_counted = 0;

void finish(WebKitURISchemeRequest* request, const std::string& text) {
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

// Reads the whole body as the framework does, counts its bytes, answers the count.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[65536];
    gssize n;
    while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0) body.append(buf, std::size_t(n));
    g_object_unref(in);
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && std::strcmp(path, "/result") == 0) {
    std::printf("%s\n", body.c_str());
    std::fflush(stdout);
    std::exit(0);
  }
  g_counted += body.size();
  finish(request, std::to_string(g_counted));
}

int run_bare() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "bench");
  webkit_web_context_register_uri_scheme(ctx, "bench", on_request, nullptr, nullptr);
  const std::string html =
      "<!doctype html><meta charset=utf-8><script>\n(async () => {\n"
      "const result = await (async () => {" +
      page_script("", "return await fetch('bench://localhost/chunk', { method: 'POST', "
                      "body: JSON.stringify({ data: piece }) }).then((r) => r.json());") +
      "})();\nfetch('bench://localhost/result', { method: 'POST', body: JSON.stringify(result) });\n"
      "})();\n</script>";
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  gtk_widget_show_all(win);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "https://localhost/");
  gtk_main();
  return 1;
}

// Counts the bytes of each string message (the JSON text of a call) and answers the count;
// an object is the page's result.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  if (!jsc_value_is_string(message)) {
    char* text = jsc_value_to_json(message, 0);
    std::printf("%s\n", text ? text : "null");
    std::fflush(stdout);
    std::exit(0);
  }
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  g_counted += g_bytes_get_size(bytes);
  g_bytes_unref(bytes);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), std::to_string(g_counted).c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int run_bare_message() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* world = "bench-world";
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", world);
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  const std::string script =
      "(async () => {\nconst post = (m) => window.webkit.messageHandlers.bench.postMessage(m);\n"
      "const result = await (async () => {" +
      page_script("", "return +(await post(JSON.stringify({ data: piece })));") +
      "})();\npost(result);\n})();\n";
  WebKitUserScript* user = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
      world, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user);
  webkit_user_script_unref(user);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                            "user-content-manager", ucm, nullptr));
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  gtk_widget_show_all(win);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><meta charset=utf-8><p>bench",
                            "https://localhost/");
  gtk_main();
  return 1;
}

// ---- The measurements ---------------------------------------------------------------------

struct Figure {
  double ms = 0;
  std::string note;
};

// The real shell, its page streaming to tolve_update_chunk. Leaves the file in `tmp`.
Figure measure_shell(const fs::path& tmp) {
  tolve::test::FakePlatform platform(e2e::platform_options());
  if (!platform.start()) return {0, "fake platform: " + platform.start_error()};
  e2e::Pages pages(platform);
  e2e::Shell shell({.env = {{"TOLVE_SHARED_SIGNIN", "0"}, {"TMPDIR", tmp.string()}}});
  if (!shell.start().ok() || !pages.wait_load("main", 60s)) return {0, "the shell did not start"};
  const std::string total = std::to_string(kPieces * kPiece);
  auto r = pages.eval(
      "main",
      page_script("await window.__SHELL__.core.invoke('tolve_update_begin', "
                  "{ filename: 'bench.deb', total: " + total + " });",
                  "return await window.__SHELL__.core.invoke('tolve_update_chunk', { data: piece });"),
      600s);
  shell.stop();
  if (!r.ok) return {0, "the page failed: " + (r.answered ? r.error.dump() : "no answer")};
  if (r.value["last"] != kPieces * kPiece) return {0, "the shell counted " + r.value["last"].dump()};
  return {r.value["ms"].get<double>(), ""};
}

Figure measure_bare(const char* self, const char* variant) {
  auto done = tolve::test::run_process({self, variant}, 600s);
  if (!done.ok() || done.value().exit_code != 0) return {0, "the bare web view failed"};
  const auto j = nlohmann::json::parse(done.value().out, nullptr, false);
  // Each piece arrives as {"data":"..."}: 4 * ceil(n / 3) base64 bytes and 11 more; the
  // handler counts over every round.
  const std::size_t expected = std::size_t(kRounds) * kPieces * (4 * ((kPiece + 2) / 3) + 11);
  if (!j.is_object() || j["last"] != expected) {
    return {0, "the bare web view counted " + (j.is_object() ? j["last"].dump() : done.value().out)};
  }
  return {j["ms"].get<double>(), ""};
}

// Writes the decoded bytes in the same pieces to one file, best of the same number of rounds.
Figure measure_disk(const std::vector<std::uint8_t>& bytes, const fs::path& file) {
  double best = 0;
  for (int r = 0; r < kRounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return {0, std::strerror(errno)};
    for (int p = 0; p < kPieces; ++p) {
      const std::uint8_t* piece = bytes.data() + std::size_t(p) * kPiece;
      for (std::size_t done = 0; done < kPiece;) {
        const ssize_t n = ::write(fd, piece + done, kPiece - done);
        if (n < 0) {
          ::close(fd);
          return {0, std::strerror(errno)};
        }
        done += std::size_t(n);
      }
    }
    ::close(fd);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    best = r == 0 ? ms : std::min(best, ms);
  }
  return {best, ""};
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "bare") return run_bare();
  if (argc > 1 && std::string(argv[1]) == "bare-message") return run_bare_message();
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s   (inside tests/harness/isolate and with-display)\n", argv[0]);
    return 64;
  }
  tolve::test::TempDir dir;
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  const auto bytes = installer_bytes();

  const Figure shell = measure_shell(tmp);
  const Figure message = measure_bare(argv[0], "bare-message");
  const Figure bare = measure_bare(argv[0], "bare");
  const Figure disk = measure_disk(bytes, dir / "direct.bin");
  for (const Figure* f : {&shell, &message, &bare, &disk}) {
    if (!f->note.empty()) std::fprintf(stderr, "update-stream: %s\n", f->note.c_str());
  }
  const bool same = file_bytes(tmp / "tolve-update" / "bench.deb") == file_bytes(dir / "direct.bin");
  std::printf("update streaming, %d MiB in 1 MiB base64 pieces made by the page, best of %d rounds\n",
              kPieces, kRounds);
  std::printf("shell tolve_update_chunk:          %8.1f MiB/s\n", mib_per_s(shell.ms));
  std::printf("bare isolated-world message:       %8.1f MiB/s\n", mib_per_s(message.ms));
  std::printf("bare custom-scheme transport:      %8.1f MiB/s\n", mib_per_s(bare.ms));
  std::printf("direct write to disk:              %8.1f MiB/s\n", mib_per_s(disk.ms));
  if (message.ms > 0 && shell.ms > 0) std::printf("ratio shell / bare message:        %8.2f\n", message.ms / shell.ms);
  if (bare.ms > 0 && shell.ms > 0) std::printf("ratio shell / bare transport:      %8.2f\n", bare.ms / shell.ms);
  if (disk.ms > 0 && shell.ms > 0) std::printf("ratio shell / direct disk write:   %8.3f\n", disk.ms / shell.ms);
  std::printf("the shell's file equals the bytes written directly: %s\n", same ? "yes" : "NO");
  return shell.ms > 0 && message.ms > 0 && bare.ms > 0 && disk.ms > 0 && same ? 0 : 1;
}
