// Test support: a private temporary folder, environment overrides, and fake programs on PATH
// that record how they were called.
#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support/temp.h"

namespace shell_core_test {

namespace fs = std::filesystem;

using tolve::test::ScopedEnv;
using tolve::test::TempDir;
using tolve::test::write_file;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of fake programs that is the whole of PATH while the object lives, so that no real
// program of the same name is found. Each fake appends one line to calls.log per call: its name
// and each argument in brackets, e.g. "[spd-say][-r][50][hello]". The scripts use only shell
// built-ins.
class FakeBin {
 public:
  FakeBin() : path_env_("PATH", dir_.path().string()) {}

  const fs::path& dir() const { return dir_.path(); }
  fs::path log() const { return dir_.path() / "calls.log"; }

  // A fake program that records its call, then runs `body` (shell code).
  void add(const std::string& name, const std::string& body = "") {
    write_script(dir_.path() / name, body);
  }

  // A recording script anywhere (e.g. an installer file), logging into this folder's calls.log.
  std::string script_text(const std::string& name, const std::string& body = "") const {
    return "#!/bin/sh\n{ printf '[%s]' '" + name + "'; for a in \"$@\"; do printf '[%s]' \"$a\"; done; "
           "echo; } >> '" + log().string() + "'\n" + body + "\n";
  }

  void write_script(const fs::path& where, const std::string& body = "") const {
    write_file(where, script_text(where.filename().string(), body));
    fs::permissions(where, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // The calls logged so far: whole lines only, since a fake still writing its line (in several
  // pieces) has not finished logging its call.
  std::vector<std::string> calls() const {
    const std::string text = read_file(log());
    std::vector<std::string> lines;
    for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    return lines;
  }

  // Waits (up to 5 s) until at least `count` calls are logged; for programs not waited for.
  std::vector<std::string> wait_for_calls(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto lines = calls();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = calls();
    }
    return lines;
  }

 private:
  TempDir dir_;
  ScopedEnv path_env_;
};

}  // namespace shell_core_test
