// tolve_config_gen: turns the shell's configuration files into the generated C++ data.
//
//   tolve_config_gen --app config/app.json --permissions FILE... --capabilities FILE...
//                    --expected-counts FILE [--set NAME=VALUE]... --source OUT.cpp --header OUT.h
//
// Every check failure is one line on the standard error stream and exit code 1; nothing is
// written then.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "emit.h"
#include "model.h"

namespace {

// Exit code 2 tells a wrong command line from a failed check.
int usage(const std::string& why) {
  std::fprintf(stderr, "tolve_config_gen: %s\n", why.c_str());
  return 2;
}

// The flush pushes buffered data out before the stream state is read; without it a full disk could
// show up only in the destructor, which reports nothing.
bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  config_gen::Inputs in;
  std::string source, header;
  // The list that bare arguments are added to. It is null until a list option is seen and again
  // after a single-value option, so a stray word is refused.
  std::vector<std::filesystem::path>* list = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Moves `i` on, so the loop does not meet the value as an argument of its own.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--permissions") {
      list = &in.permissions;
    } else if (arg == "--capabilities") {
      list = &in.capabilities;
    } else if (arg == "--app" || arg == "--expected-counts" || arg == "--source" || arg == "--header" ||
               arg == "--set") {
      list = nullptr;
      const char* v = value();
      if (!v) return usage(std::string(arg) + " needs a value");
      if (arg == "--app") in.app = v;
      if (arg == "--expected-counts") in.expected_counts = v;
      if (arg == "--source") source = v;
      if (arg == "--header") header = v;
      if (arg == "--set") {
        std::string_view kv = v;
        // The first '=' splits: URL=a=b sets URL to a=b. NAME= gives an empty value, and a
        // repeated name keeps the last one.
        auto eq = kv.find('=');
        if (eq == std::string_view::npos || eq == 0) return usage("--set takes NAME=VALUE");
        in.substitutions[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
      }
    } else if (list && arg.substr(0, 2) != "--") {
      list->emplace_back(arg);
    } else {
      return usage("unknown argument " + std::string(arg));
    }
  }
  if (in.app.empty() || in.expected_counts.empty() || in.permissions.empty() || in.capabilities.empty()) {
    return usage("--app, --permissions, --capabilities and --expected-counts are required");
  }

  auto model = config_gen::load(in);
  if (!model) {
    std::fprintf(stderr, "tolve_config_gen: %s\n", model.error().c_str());
    return 1;
  }
  // Both outputs are optional; with neither option given, the run only checks the configuration.
  if (!source.empty() && !write(source, config_gen::emit_source(*model))) {
    std::fprintf(stderr, "tolve_config_gen: cannot write %s\n", source.c_str());
    return 1;
  }
  if (!header.empty() && !write(header, config_gen::emit_header(*model))) {
    std::fprintf(stderr, "tolve_config_gen: cannot write %s\n", header.c_str());
    return 1;
  }
  return 0;
}
