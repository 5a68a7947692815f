// install_offline_page on a window of the real framework, under Xvfb in a private network
// namespace. The main window opens the panel address on a port where nothing listens yet
// (8443); an extra window without the offline page opens another closed port. A checker
// thread drives the windows through their handles, reads the pages through the engine, and
// brings the platform up on 8443 to see the retries land. It prints "ok:"/"FAIL:" lines and
// ends with exit code 0 when everything matched.
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "framework/app.h"
#include "page/offline_install.h"
#include "test_support/fake_platform.h"
#include "test_support/temp.h"
#include "url/url.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kStart = "https://app.tolve.test:8443/app/pellory?standalone=1&sv=1.0.0.13";
const std::string kHeading = "Pel<l>o&ry \"x\"";
std::atomic<int> g_failures{0};

void check(bool ok, const std::string& what) {
  std::fprintf(stderr, "%s %s\n", ok ? "ok:" : "FAIL:", what.c_str());
  if (!ok) ++g_failures;
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

std::string url_of(const tolve::framework::WebViewHandle& wv) {
  auto u = wv.url();
  return u.ok() ? u.value() : "(" + u.error() + ")";
}

// Evaluates `expression` in the web view's main frame and gives JSON.stringify of its value.
json evaluate(const tolve::framework::WebViewHandle& wv, const std::string& expression) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto result = done->get_future();
  const std::string script = "JSON.stringify(" + expression + ")";
  auto posted = wv.run_on_native([done, script](tolve::framework::NativeWebView native) {
    webkit_web_view_evaluate_javascript(
        static_cast<WebKitWebView*>(native.webview), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<std::shared_ptr<std::promise<std::string>>*>(data);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
          std::string text = "null";
          if (v != nullptr) {
            char* s = jsc_value_to_string(v);
            text = s;
            g_free(s);
            g_object_unref(v);
          } else {
            g_error_free(err);
          }
          (*p)->set_value(text);
          delete p;
        },
        new std::shared_ptr<std::promise<std::string>>(done));
  });
  if (!posted.ok() || result.wait_for(10s) != std::future_status::ready) return nullptr;
  return json::parse(result.get(), nullptr, false);
}

bool navigate(const tolve::framework::WebViewHandle& wv, const std::string& address) {
  auto u = tolve::url::parse(address);
  return u.ok() && wv.navigate(u.value()).ok();
}

// The offline page is showing (about:blank) and its error line ends in `status`.
bool shows_offline_page(const tolve::framework::WebViewHandle& wv, int status) {
  const std::string want = "error " + std::to_string(status);
  return eventually(
      [&] {
        if (url_of(wv) != "about:blank") return false;
        const json small = evaluate(wv, "document.querySelector('small') && document.querySelector('small').textContent");
        return small.is_string() && small.get<std::string>().size() >= want.size() &&
               small.get<std::string>().compare(small.get<std::string>().size() - want.size(),
                                                want.size(), want) == 0;
      },
      8s);
}

std::unique_ptr<tolve::test::FakePlatform> platform_on_8443() {
  auto p = std::make_unique<tolve::test::FakePlatform>(tolve::test::FakePlatformOptions{
      .pages = {PAGE_TEST_PAGES}, .https_ports = {8443}, .control_port = 8401});
  check(p->start(), "platform on 8443 started " + p->start_error());
  return p;
}

void run_checks(tolve::framework::AppHandle app, tolve::test::FakePlatform& platform) {
  auto main_window = app.window("main");
  auto extra_window = app.window("extra");
  check(main_window.ok() && extra_window.ok(), "both windows exist");
  if (!main_window.ok() || !extra_window.ok()) return;
  const tolve::framework::WebViewHandle wv = main_window.value().webview();

  // A closed port: the offline page, with the heading as typed and the exact retry address.
  check(shows_offline_page(wv, 12), "closed port shows the offline page with error 12");
  const json shown = evaluate(wv, "({title: document.title, h1: document.querySelector('h1').textContent, U: U})");
  check(shown.value("title", "") == kHeading, "title is the heading: " + shown.dump());
  check(shown.value("h1", "") == kHeading, "h1 is the heading");
  check(shown.value("U", "") == kStart, "retry address is the start address");

  // An unknown host.
  check(navigate(wv, "https://nowhere.tolve.test/app/pellory"), "navigate to an unknown host");
  check(shows_offline_page(wv, 13), "unknown host shows the offline page with error 13");

  // A navigation replaced by another one shows nothing: the replacing page stays.
  check(platform.script_json(R"({"path": "/app/hold", "reply": {"action": "hang"}})").ok(), "hold scripted");
  const std::string panel = "https://app.tolve.test/app/pellory";
  check(navigate(wv, "https://app.tolve.test/app/hold"), "navigate to a page that never answers");
  check(!platform.requests("/app/hold", 1, 5s).empty(), "the held request arrived");
  check(navigate(wv, panel), "replacing navigation");
  check(eventually([&] { return url_of(wv) == panel; }, 5s), "the replacing page loads");
  std::this_thread::sleep_for(1500ms);
  check(url_of(wv) == panel, "no offline page after a replaced navigation: " + url_of(wv));

  // The platform comes up on 8443: the timer's retry loads the start address, '&' and all.
  check(navigate(wv, kStart), "back to the start address");
  check(shows_offline_page(wv, 12), "offline again");
  {
    auto up = platform_on_8443();
    const auto since = std::chrono::steady_clock::now();
    // Up to two ticks of the 10 s timer: on a loaded machine the first may still meet the
    // platform starting.
    const bool loaded = eventually([&] { return url_of(wv) == kStart; }, 25s);
    check(loaded, "the timer's retry loads the panel: " + url_of(wv));
    check(std::chrono::steady_clock::now() - since > 1s, "the panel came by the timer");
    const auto seen = up->requests("/app/pellory");
    check(!seen.empty() && seen.back().target == "/app/pellory?standalone=1&sv=1.0.0.13",
          "the retry asked for the exact address");
  }

  // The button retries at once.
  check(navigate(wv, kStart), "start address with the platform down again");
  check(shows_offline_page(wv, 12), "offline once more");
  {
    auto up = platform_on_8443();
    const auto since = std::chrono::steady_clock::now();
    (void)evaluate(wv, "document.getElementById('r').click()");
    check(eventually([&] { return url_of(wv) == kStart; }, 3s), "the button's retry loads the panel");
    check(std::chrono::steady_clock::now() - since < 4s, "well before the timer");
  }

  // The extra window has no offline page: the engine's own error page stays.
  const tolve::framework::WebViewHandle extra = extra_window.value().webview();
  check(url_of(extra) == "https://app.tolve.test:8444/app/pellory",
        "extra window stays at its address: " + url_of(extra));
  // The engine's page names the host it could not reach; a window that loaded nothing is blank.
  const json error_text = evaluate(extra, "document.body ? document.body.innerText : ''");
  check(error_text.is_string() && error_text.get<std::string>().find("app.tolve.test") != std::string::npos,
        "extra window keeps the engine's error page: " + error_text.dump());
  const json extra_page = evaluate(extra, "typeof U");
  check(extra_page != "string", "no offline page script in the extra window");
}

}  // namespace

int main() {
  tolve::test::TempDir web_data;
  tolve::test::ScopedEnv data_home("XDG_DATA_HOME", web_data.path().string());
  tolve::test::ScopedEnv cache_home("XDG_CACHE_HOME", web_data.path().string());

  tolve::test::FakePlatform platform({.pages = {PAGE_TEST_PAGES}});
  if (!platform.start()) {
    std::fprintf(stderr, "fake platform: %s\n", platform.start_error().c_str());
    return 2;
  }
  std::thread([] {
    std::this_thread::sleep_for(100s);
    std::fprintf(stderr, "FAIL: the checks did not finish\n");
    std::_Exit(3);
  }).detach();

  tolve::framework::Config config{.product_name = "page-e2e", .identifier = "io.example.pagee2e", .version = "0.1.0"};
  config.trusted_certificates = {{tolve::test::FakePlatform::server_certificate(),
                                  tolve::test::FakePlatform::host_names()}};
  tolve::framework::Context context(config, tolve::framework::AssetTable{}, tolve::framework::Icon{}, tolve::framework::CapabilityTable{}, {});
  auto builder = tolve::framework::AppBuilder::with_defaults();
  builder.setup([&](tolve::framework::AppHandle& app) -> tolve::Result<void> {
    auto start = tolve::url::parse(kStart);
    auto other = tolve::url::parse("https://app.tolve.test:8444/app/pellory");
    if (!start.ok() || !other.ok()) return tolve::error("bad test address");
    auto w = app.window_builder("main", tolve::framework::Address::external(start.value())).title(kHeading).build();
    if (!w.ok()) return tolve::error(w.error());
    tolve::page::install_offline_page(w.value().webview(), kHeading, kStart);
    auto extra = app.window_builder("extra", tolve::framework::Address::external(other.value())).build();
    if (!extra.ok()) return tolve::error(extra.error());
    std::thread([app, &platform] {
      run_checks(app, platform);
      std::fprintf(stderr, "%d failure(s)\n", g_failures.load());
      if (!app.exit(g_failures ? 1 : 0).ok()) std::_Exit(4);
    }).detach();
    return tolve::success();
  });
  tolve::Error e = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "run failed: %s\n", e.message.c_str());
  return 1;
}
