// The sign-in library reaches libcurl through a module loaded on the first sign-in call, so
// that a program linking the library does not load libcurl and the dozen libraries behind it
// at start (a start with the shared sign-in off never makes a call).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "../http_transport.h"

namespace tolve::shared_signin::detail {
namespace {

constexpr const char* kModule = "libtolve_signin_curl.so";
using Factory = Transport* (*)();

// Without the module no request can be sent: every call gets no reply head.
class NoTransport final : public Transport {
 public:
  std::optional<HttpReply> post(const std::string&, const std::string&, const std::string*,
                                Body) override {
    return std::nullopt;
  }
};

// The running program's own file, links resolved.
std::string program_file() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// A program of the build tree loads the module built there; any other, the one its package put
// in lib/<package>/modules/ beside the program's bin/. The path is always absolute: the module
// is never looked for on the library search path.
std::string module_file() {
  const std::string exe = program_file();
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  char tree[PATH_MAX];
  if (realpath(TOLVE_BUILD_TREE, tree) != nullptr) {
    const std::string prefix = std::string(tree) + "/";
    if (exe.compare(0, prefix.size(), prefix) == 0) return std::string(TOLVE_BUILD_MODULE_DIR "/") + kModule;
  }
  return exe.substr(0, slash) + "/../lib/" TOLVE_MODULE_INSTALL_SUBDIR "/modules/" + kModule;
}

Factory load_factory() {
  const std::string file = module_file();
  void* module = file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "shared sign-in: cannot load its HTTP client: %s\n", why ? why : kModule);
    return nullptr;
  }
  auto factory = reinterpret_cast<Factory>(dlsym(module, "tolve_signin_curl_transport"));
  if (factory == nullptr)
    std::fprintf(stderr, "shared sign-in: %s has no transport\n", file.c_str());
  return factory;
}

}  // namespace

std::unique_ptr<Transport> make_transport() {
  static const Factory factory = load_factory();
  Transport* transport = factory != nullptr ? factory() : nullptr;
  if (transport == nullptr) return std::make_unique<NoTransport>();
  return std::unique_ptr<Transport>(transport);
}

}  // namespace tolve::shared_signin::detail
