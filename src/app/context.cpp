#include "shell_app/context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_config/app_config.h"
#include "tolve/build_config.h"

namespace tolve::shell_app {
namespace {

std::vector<std::string> texts(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

// The slot through which the context thread hands its result to the entry thread: written
// once by the context thread, read once after it has been joined.
struct ContextSlot {
  std::function<tolve::Result<tolve::framework::Context>()> build;
  std::optional<tolve::framework::Context> context;
  std::string failure;  // why there is no context
};

void* build_context_thread(void* arg) {
  auto slot = *static_cast<std::shared_ptr<ContextSlot>*>(arg);
  try {
    auto built = slot->build();
    if (built.ok()) {
      slot->context.emplace(std::move(built).value());
    } else {
      slot->failure = built.error();
    }
  } catch (const std::exception& e) {
    slot->failure = e.what();
  } catch (...) {
    slot->failure = "unknown exception";
  }
  return nullptr;
}

// A test build accepts its test server's certificate (the first of the trust file) for every
// test host name; a release build trusts the system's store alone.
std::vector<tolve::framework::TrustedCertificate> test_server_trust() {
  std::vector<tolve::framework::TrustedCertificate> out;
  if constexpr (tolve::build::kIsTestBuild) {
    const std::string file(tolve::build::kTestTrustPem);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    static const std::string kEnd = "-----END CERTIFICATE-----";
    auto b = pem.find("-----BEGIN CERTIFICATE-----");
    auto e = b == std::string::npos ? b : pem.find(kEnd, b);
    if (e == std::string::npos) {
      std::fprintf(stderr, "shell: no test certificate in %s\n", file.c_str());
      return out;
    }
    tolve::framework::TrustedCertificate leaf{pem.substr(b, e + kEnd.size() - b) + "\n", {}};
    std::istringstream hosts{std::string(tolve::build::kTestHosts)};
    for (std::string host; hosts >> host;) leaf.hosts.push_back(host);
    out.push_back(std::move(leaf));
  }
  return out;
}

[[noreturn]] void die(const char* what, int err) {
  std::fprintf(stderr, "%s: %s\n", what, std::strerror(err));
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

tolve::Result<tolve::framework::Context> build_application_context() {
  const tolve::app_config::AppConfig& c = tolve::app_config::get();

  tolve::framework::Config config;
  config.product_name = std::string(c.identity.product_name);
  if (c.identity.publisher) config.publisher = std::string(*c.identity.publisher);
  config.identifier = std::string(c.identity.identifier);
  config.version = std::string(c.identity.version);
  config.global_page_object = c.settings.application.global_page_object;
  config.trusted_certificates = test_server_trust();

  tolve::framework::AssetTable assets;
  for (const tolve::app_config::Asset& a : c.assets) assets.add(std::string(a.path), a.brotli);

  tolve::framework::Icon icon{static_cast<int>(c.window_icon.width), static_cast<int>(c.window_icon.height),
                c.window_icon.rgba};

  tolve::framework::CapabilityTable table;
  for (const tolve::app_config::CommandGrant& grant : c.capabilities.allowed) {
    for (const tolve::app_config::Entry& e : grant.entries) {
      tolve::framework::EntrySpec spec{e.local ? tolve::framework::PageContext::local()
                                 : tolve::framework::PageContext::remote(std::string(e.origin)),
                         texts(e.windows), texts(e.webviews)};
      if (auto added = table.allow(std::string(grant.key), spec); !added.ok()) {
        return tolve::error(added.error());
      }
    }
  }
  // The framework injects its own page API into every page; the context adds no other script.
  return tolve::framework::Context(std::move(config), std::move(assets), icon, std::move(table), {});
}

tolve::Result<tolve::framework::Context> build_context_on_thread(
    const std::function<tolve::Result<tolve::framework::Context>()>& build) {
  auto slot = std::make_shared<ContextSlot>();
  slot->build = build;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (int err = pthread_attr_setstacksize(&attr, kContextThreadStack); err != 0) {
    die("unable to create thread with 8MiB stack", err);
  }
  pthread_t thread;
  auto arg = slot;
  if (int err = pthread_create(&thread, &attr, build_context_thread, &arg); err != 0) {
    die("unable to create thread with 8MiB stack", err);
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "build-context");
  pthread_join(thread, nullptr);
  if (!slot->context) return tolve::error(std::move(slot->failure));
  return std::move(*slot->context);
}

tolve::framework::Context application_context_or_exit(
    const std::function<tolve::Result<tolve::framework::Context>()>& build) {
  auto context = build_context_on_thread(build);
  if (!context.ok()) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n",
                 context.error().c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(context).value();
}

}  // namespace tolve::shell_app
