// The start-up hand-off: when an earlier run or another of the maker's applications left a
// shared record, the main window opens already signed in. The record's refresh token is
// rotated at the platform, the rotated record is stored, and a one-time ticket for the new
// access token becomes the main window's first address.
#include "shared_signin/shared_signin.h"
#include "shell_core/startup_trace.h"
#include "shell_signin/signin.h"

namespace tolve::shell_signin {
namespace ss = tolve::shared_signin;
namespace {

using tolve::shell_core::startup_mark;

tolve::Result<std::string> fail(std::string_view word) { return tolve::error(std::string(word)); }

// Everything up to the status line; the lock is released when this returns.
tolve::Result<std::string> handoff(std::string_view start_address) {
  ss::SigninSettings settings = ss::signin_settings();

  // The watcher's baseline, set before the lock is sought so that it holds on every path: a
  // sign-out that happened before this start is not one to answer.
  last_seen_signed_out_at.exchange(ss::read_signed_out_at(settings.dir));

  startup_mark("handoff-settings");
  auto lock = ss::acquire_device_lock(settings.dir, settings.lock_timeout);
  if (!lock) return fail(kBusy);
  startup_mark("handoff-lock");

  const ss::LoadedRecord loaded = ss::load_shared_record(settings);
  if (loaded.failed()) return fail(kNoVault);
  if (!loaded.found()) return fail(kNoRecord);
  startup_mark("handoff-record");

  auto tokens = ss::refresh_session(settings.client, loaded.record->refresh_token());
  if (!tokens) {
    if (tokens.failure() != ss::ReplyClass::refused) return fail(kOffline);  // record kept
    // The platform ended this session: the record can never sign anyone in again.
    (void)ss::delete_record(*settings.store, settings.ids);
    return fail(kRefused);
  }
  startup_mark("handoff-refresh");

  // The refresh token rotates with every refresh: store the new one before anything else
  // can fail, or the next start would present a token that the platform no longer accepts.
  auto rotated = ss::SharedRecord::create(loaded.record->user_id(), tokens->refresh_token);
  if (!rotated) return fail(kNoVault);
  if (!ss::store_record(*settings.store, settings.ids, rotated->to_json())) return fail(kNoVault);
  startup_mark("handoff-stored");

  auto ticket = ss::request_ticket(settings.client, tokens->access_token);
  if (!ticket) {
    if (ticket.failure() != ss::ReplyClass::refused) return fail(kOffline);  // rotated record kept
    (void)ss::delete_record(*settings.store, settings.ids);
    return fail(kRefused);
  }
  startup_mark("handoff-ticket");
  return ss::session_url(settings.client.base_address(), *ticket,
                         ss::safe_next_path(start_address));
}

}  // namespace

tolve::Result<std::string> start_handoff(std::string_view start_address) {
  startup_mark("handoff-start");
  tolve::Result<std::string> r = handoff(start_address);
  if (r.ok()) status_line("start: shared session \xE2\x86\x92 ticket hand-off");
  else status_line("start: own sign-in (" + r.error() + ")");
  startup_mark("handoff-end");
  return r;
}

}  // namespace tolve::shell_signin
