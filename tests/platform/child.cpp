// A small program that the process tests start as their child. Its first argument picks what
// it does:
//   args ARG...          writes each ARG (as the system handed it over) as hex, one a line
//   flood N              writes N bytes to standard output and N to standard error, in turns
//   exit N               ends with exit code N
//   read-stdin           reads standard input to its end and writes the byte count
//   write-file PATH MS   waits MS milliseconds, then writes PATH (complete, by a rename)
//   ui-language          writes the interface language identifier as four hex digits
//   /S ...               (as an installer) writes its arguments as hex lines to the file
//                        "received" beside the program
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "platform/system.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
  // Parsed from the command line exactly as a Windows program that reads wide arguments sees it.
  (void)argc;
  (void)argv;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(len > 0 ? len - 1 : 0), '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), len, nullptr, nullptr);
    out.push_back(std::move(s));
  }
  LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

std::string hex_lines(const std::vector<std::string>& args, std::size_t from) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = from; i < args.size(); ++i) {
    for (unsigned char c : args[i]) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    out += '\n';
  }
  return out;
}

void write_all(std::FILE* f, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string> args = arguments(argc, argv);
  if (args.size() < 2) return 64;
  const std::string& mode = args[1];

  if (mode == "args") {
    write_all(stdout, hex_lines(args, 2));
    return 0;
  }
  if (mode == "flood" && args.size() == 3) {
    std::size_t n = std::stoul(args[2]);
    std::string out(n, '\0'), err(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = static_cast<char>('a' + i % 26);
      err[i] = static_cast<char>('A' + i % 26);
    }
    // Alternate pieces: a parent that reads only one pipe at a time would block us here.
    const std::size_t piece = 16384;
    for (std::size_t at = 0; at < n; at += piece) {
      std::size_t len = std::min(piece, n - at);
      std::fwrite(out.data() + at, 1, len, stdout);
      std::fflush(stdout);
      std::fwrite(err.data() + at, 1, len, stderr);
      std::fflush(stderr);
    }
    return 0;
  }
  if (mode == "exit" && args.size() == 3) return std::atoi(args[2].c_str());
  if (mode == "read-stdin") {
    std::size_t total = 0;
    char buf[4096];
    while (std::size_t got = std::fread(buf, 1, sizeof buf, stdin)) total += got;
    write_all(stdout, std::to_string(total));
    return 0;
  }
  if (mode == "write-file" && args.size() == 4) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[3].c_str())));
    std::filesystem::path path = tolve::platform::utf8_path(args[2]);
    std::filesystem::path part = path;
    part += ".part";
    std::ofstream(part) << "written\n";
    std::filesystem::rename(part, path);
    return 0;
  }
  if (mode == "ui-language") {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(tolve::platform::user_default_ui_language()));
    write_all(stdout, text);
    return 0;
  }
  if (mode == "/S") {
    auto dir = tolve::platform::current_executable_path();
    if (!dir) return 65;
    std::filesystem::path beside = tolve::platform::utf8_path(*dir).parent_path();
    std::ofstream(beside / "received.part", std::ios::binary) << hex_lines(args, 1);
    std::filesystem::rename(beside / "received.part", beside / "received");
    return 0;
  }
  return 64;
}
