// The sign-in library reaches libcurl through a module loaded on the first sign-in call, so
// that a program linking the library does not load libcurl and the dozen libraries behind it
// at start (a start with the shared sign-in off never makes a call).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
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

// Where a package puts the module: lib/<package>/modules/ beside the program's bin/.
std::string installed_module() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string exe(buf, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash) + "/../lib/" TOLVE_MODULE_INSTALL_SUBDIR "/modules/" + kModule;
}

Factory load_factory() {
  void* module = nullptr;
  const std::string installed = installed_module();
  if (!installed.empty() && access(installed.c_str(), F_OK) == 0)
    module = dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
  // In the build tree the programs' run path names the folder the module is built in.
  if (module == nullptr) module = dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "shared sign-in: cannot load its HTTP client: %s\n", why ? why : kModule);
    return nullptr;
  }
  auto factory = reinterpret_cast<Factory>(dlsym(module, "tolve_signin_curl_transport"));
  if (factory == nullptr)
    std::fprintf(stderr, "shared sign-in: %s has no transport\n", kModule);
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
