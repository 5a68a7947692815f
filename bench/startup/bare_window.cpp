// A bare WebKitGTK window on one page: GTK and WebKit used directly, nothing of the shell or
// its framework. The start-up baseline of the shell's own window (same size, maximized, same
// engine variables), so that what the framework and the shell add shows on its own.
//   bare_window URL [TRUST_PEM]
// TRUST_PEM: the test server's certificate (its first block), trusted for the URL's host as the
// shell's test build does. With TOLVE_STARTUP_TRACE=FILE it appends the same time marks as the
// shell ("main", "hook" once GTK and the context are ready, "window-start", "window").
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
void mark(const char* name) {
  static FILE* out = std::getenv("TOLVE_STARTUP_TRACE") ? std::fopen(std::getenv("TOLVE_STARTUP_TRACE"), "a") : nullptr;
  if (out == nullptr) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::fprintf(out, "%s %.3f\n", name, double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6);
  std::fflush(out);
}
}  // namespace

int main(int argc, char** argv) {
  mark("main");
  if (argc < 2) return 64;
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
    setenv(name, "1", 0);
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc > 2) {
    std::ifstream in(argv[2]);
    std::stringstream pem;
    pem << in.rdbuf();
    const std::string text = pem.str();
    const std::string end = "-----END CERTIFICATE-----";
    const auto stop = text.find(end);
    if (stop != std::string::npos) {
      std::string leaf = text.substr(0, stop + end.size()) + "\n";
      if (GTlsCertificate* cert = g_tls_certificate_new_from_pem(leaf.c_str(), -1, nullptr)) {
        GUri* uri = g_uri_parse(argv[1], G_URI_FLAGS_NONE, nullptr);
        if (uri != nullptr) {
          webkit_web_context_allow_tls_certificate_for_host(context, cert, g_uri_get_host(uri));
          g_uri_unref(uri);
        }
        g_object_unref(cert);
      }
    }
  }

  mark("hook");
  mark("window-start");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  mark("window");
  gtk_main();
  return 0;
}
