// The two command-line modes: one run of the shell becomes a short tool that reports or ends
// the shared sign-in, writes one line and exits, before anything else of the shell starts.
#include <algorithm>

#include <unistd.h>

#include "shared_signin/shared_signin.h"
#include "shell_signin/signin.h"
#include "status.h"

namespace tolve::shell_signin {
namespace ss = tolve::shared_signin;
namespace {

constexpr std::string_view kStateSwitch = "--tolve-signin-state";
constexpr std::string_view kSignOutSwitch = "--tolve-signout";

bool has_argument(const std::vector<std::string>& args, std::string_view wanted) {
  // Whole, exact arguments only: no case folding, no "=value". An argument that is not valid
  // UTF-8 can never equal an ASCII switch, so it never counts as one.
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == wanted; });
}

int run_state_mode() {
  // A read for display, without the lock; a store error reads as "signed out".
  const bool signed_in = ss::load_shared_record(ss::signin_settings()).found();
  detail::write_line(STDOUT_FILENO, signed_in ? "shared sign-in: signed in"
                                              : "shared sign-in: signed out");
  return 0;
}

int run_signout_mode() {
  bool removed = false;
  {
    ss::SigninSettings settings = ss::signin_settings();
    auto r = ss::forget_shared_signin(settings);
    if (!r) {
      detail::write_line(STDERR_FILENO,
                         "shared sign-in: sign-out failed (" + r.failure().word() + ")");
      return 2;
    }
    removed = *r;
  }
  detail::write_line(STDOUT_FILENO, removed ? "shared sign-in: signed out (record removed)"
                                            : "shared sign-in: signed out (no record)");
  return 0;
}

}  // namespace

SigninMode signin_mode_of(const std::vector<std::string>& args) {
  if (has_argument(args, kStateSwitch)) return SigninMode::kState;  // wins; nothing is signed out
  if (has_argument(args, kSignOutSwitch)) return SigninMode::kSignOut;
  return SigninMode::kNone;
}

std::optional<int> run_signin_mode(const std::vector<std::string>& args) {
  switch (signin_mode_of(args)) {
    case SigninMode::kState:
      return run_state_mode();
    case SigninMode::kSignOut:
      return run_signout_mode();
    case SigninMode::kNone:
      break;
  }
  return std::nullopt;
}

std::optional<int> run_signin_mode(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return run_signin_mode(args);
}

}  // namespace tolve::shell_signin
