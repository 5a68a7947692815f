// Test driver: runs one piece of the shell's sign-in code in a process of its own, so that
// integration tests see real processes, real exit codes and real standard streams.
//
//   driver mode ARG...        run_signin_mode({"tolve_pellory", ARG...}); "no mode" and 99 if none
//   driver handoff START      start_handoff: "address URL" or "word WORD", then "last-seen N"
//   driver mint TOKEN | adopt TICKET | forget
//                             the job: "true", "false" or "error WORD"
//   driver state              tolve_signin_state from the own page: its JSON
//   driver hold-lock SECONDS  takes the device lock, prints "held", keeps it SECONDS
//   driver put-record TEXT    stores TEXT as the shared record's entry, unchanged
//   driver record             "none", "error" or "record USER TOKEN UPDATED_AT"
//   driver clear-record       removes the entry
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "shared_signin/shared_signin.h"
#include "shell_signin/signin.h"

namespace ss = tolve::shared_signin;

namespace {

int print_job(const tolve::shell_signin::JobResult& r) {
  std::cout << (r.ok() ? (*r ? "true" : "false") : "error " + r.error()) << "\n";
  return 0;
}

int usage() {
  std::cerr << "usage: driver mode|handoff|mint|adopt|forget|state|hold-lock|put-record|record|clear-record ...\n";
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  const std::vector<std::string> rest(argv + 2, argv + argc);
  auto arg = [&](std::size_t i) { return i < rest.size() ? rest[i] : std::string(); };
  const std::filesystem::path dir = ss::signin_dir();

  if (cmd == "mode") {
    std::vector<std::string> args{"tolve_pellory"};
    args.insert(args.end(), rest.begin(), rest.end());
    auto code = tolve::shell_signin::run_signin_mode(args);
    if (!code) {
      std::cout << "no mode\n";
      return 99;
    }
    return *code;
  }
  if (cmd == "handoff") {
    auto r = tolve::shell_signin::start_handoff(arg(0));
    std::cout << (r.ok() ? "address " + *r : "word " + r.error()) << "\n"
              << "last-seen " << tolve::shell_signin::last_seen_signed_out_at.load() << "\n";
    return 0;
  }
  if (cmd == "mint") return print_job(tolve::shell_signin::mint_worker(dir, arg(0)));
  if (cmd == "adopt") return print_job(tolve::shell_signin::adopt_worker(dir, arg(0)));
  if (cmd == "forget") return print_job(tolve::shell_signin::forget_worker(dir));
  if (cmd == "state") {
    auto r = tolve::shell_signin::tolve_signin_state(true);
    std::cout << (r.ok() ? r->dump() : "error " + r.error()) << "\n";
    return 0;
  }
  if (cmd == "hold-lock") {
    auto lock = ss::acquire_device_lock(dir, std::chrono::seconds(3));
    if (!lock.ok()) return 1;
    std::cout << "held" << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(arg(0))));
    return 0;
  }
  if (cmd == "put-record" || cmd == "clear-record" || cmd == "record") {
    auto store = ss::platform_credential_store();
    const ss::VaultIds ids = ss::vault_ids();
    if (cmd == "put-record") return ss::store_record(*store, ids, arg(0)).ok() ? 0 : 1;
    if (cmd == "clear-record") return ss::delete_record(*store, ids).ok() ? 0 : 1;
    const ss::LoadedRecord loaded = ss::load_shared_record(*store, ids);
    if (loaded.failed()) std::cout << "error\n";
    else if (!loaded.found()) std::cout << "none\n";
    else std::cout << "record " << loaded.record->user_id() << " " << loaded.record->refresh_token()
                   << " " << loaded.record->updated_at() << "\n";
    return 0;
  }
  return usage();
}
