#include "shared_signin/signout.h"

#include <cstdint>
#include <algorithm>
#include <limits>

#include "folder.h"

namespace tolve::shared_signin {

std::string SigninError::word() const {
  switch (kind_) {
    case Kind::busy: return "busy";
    case Kind::refused: return "refused";
    case Kind::no_vault: return "no-vault";
    case Kind::word: return word_;
  }
  return word_;
}

namespace {

// The stamp only grows: every sign-out writes at least one more than the value it read, so
// that every application sees a change, even two sign-outs in the same millisecond. Failures
// are not reported: the record is already gone, which is what signs the user out.
void advance_signed_out_at(const std::filesystem::path& dir) {
  auto folder = detail::SigninFolder::make(dir);
  if (!folder) return;
  std::int64_t current = detail::read_stamp(**folder);
  std::int64_t next = current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
  std::int64_t value = std::max(now_ms(), next);
  (*folder)->replace(kStampFileName, std::to_string(value) + "\n");
}

}  // namespace

SigninResult<bool> forget_shared_signin(SigninSettings& settings) {
  auto lock = acquire_device_lock(settings.dir, settings.lock_timeout);
  if (!lock) return SigninError::busy();

  LoadedRecord loaded = load_shared_record(settings);
  if (loaded.failed()) return SigninError::no_vault();

  // The platform ends every session of the token, whatever it answers; the sign-out here
  // goes on even when it cannot be reached.
  if (loaded.found()) logout_everywhere(settings.client, loaded.record->refresh_token());

  if (!delete_record(*settings.store, settings.ids)) return SigninError::no_vault();

  advance_signed_out_at(settings.dir);
  return loaded.found();
  // The lock is released here, after the logout call, the removal and the stamp.
}

}  // namespace tolve::shared_signin
