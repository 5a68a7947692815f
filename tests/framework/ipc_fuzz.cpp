// Fuzz target: one IPC call of any shape (command key, origin, JSON or bytes body) through the
// framework's entry, its access check, routing and the argument rules. Every call must be
// answered exactly once, and nothing may crash or grow without bound.
//
// Input: byte 0 picks the origin and the payload kind; then the command key up to the first
// line feed; the rest is the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_core.h"
#include "fake_backend.h"

namespace {

bool handler(tolve::framework::Invoke call) {
  // Exercise every argument type on a few keys; the answer is whatever they give.
  tolve::framework::Json out = tolve::framework::Json::object();
  auto note = [&](const char* k, const auto& r) { out[k] = r.ok() ? "ok" : r.error(); };
  note("s", call.arg<std::string>("s"));
  note("u", call.opt<std::uint64_t>("u"));
  note("i", call.arg<std::int64_t>("i"));
  note("f", call.opt<float>("f"));
  note("d", call.arg<double>("d"));
  note("b", call.opt<bool>("b"));
  note("j", call.arg<tolve::framework::Json>("j"));
  if (call.command() == "drop") return true;
  if (call.command() == "none") return false;
  call.resolve(out);
  return true;
}

struct Harness {
  fw_test::FakeBackend backend;
  std::shared_ptr<tolve::framework::detail::AppCore> core;
  std::uint64_t view = 0;
  Harness() {
    tolve::framework::CapabilityTable t;
    for (const char* key : {"cmd", "drop", "none", "plugin:event|listen", "plugin:event|unlisten",
                            "plugin:event|emit", "plugin:event|emit_to"}) {
      (void)t.allow(key, {tolve::framework::PageContext::local(), {"main", "w-*"}, {}});
      (void)t.allow(key, {tolve::framework::PageContext::remote("https://*.example.test"), {"main"}, {}});
    }
    std::map<std::string, tolve::framework::CommandSet, std::less<>> sets{{"event", tolve::framework::event_command_set()}};
    core = std::make_shared<tolve::framework::detail::AppCore>(tolve::framework::Context(tolve::framework::Config{}, {}, tolve::framework::Icon{}, std::move(t), {}),
                                                 handler, std::move(sets));
    backend.record = false;  // a long run would pile the records up
    core->set_backend(&backend);
    core->loop().start([] {});
    view = core->reserve("main").value();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* h = new Harness();
  if (size == 0) return 0;
  static const char* const kOrigins[] = {"app://localhost", "https://a.example.test", "null", "",
                                         "https://example.test", "http://a.example.test"};
  std::uint8_t flags = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto nl = rest.find('\n');
  tolve::framework::detail::IpcRequest req;
  req.webview_id = (flags & 0x40) ? h->view + 1 : h->view;  // sometimes an unknown web view
  std::size_t o = flags % 7;
  if (o < 6) req.origin = kOrigins[o];
  req.bytes = (flags & 0x80) != 0;
  req.command = nl == std::string::npos ? rest : rest.substr(0, nl);
  req.body = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
  int replies = 0;
  req.reply = [&replies](bool, std::string body) {
    ++replies;
    if (body.empty()) std::abort();  // every answer is a JSON text
  };
  h->core->handle_ipc(std::move(req));
  h->core->loop().drain();  // event deliveries queued by emit
  if (replies != 1) {
    std::fprintf(stderr, "call answered %d times\n", replies);
    std::abort();
  }
  return 0;
}
