// Ending the shared sign-in on this machine for all of the maker's desktop applications.
#pragma once
#include <string>
#include <string_view>

#include "shared_signin/outcome.h"
#include "shared_signin/settings.h"

namespace tolve::shared_signin {

// The failure value of the sign-in jobs and of the sign-out.
class SigninError {
 public:
  enum class Kind { busy, refused, no_vault, word };

  static SigninError busy() { return SigninError(Kind::busy, {}); }
  static SigninError refused() { return SigninError(Kind::refused, {}); }
  static SigninError no_vault() { return SigninError(Kind::no_vault, {}); }
  static SigninError of_word(std::string word) { return SigninError(Kind::word, std::move(word)); }

  Kind kind() const { return kind_; }
  // "busy", "refused", "no-vault", or the error's own word unchanged.
  std::string word() const;

 private:
  SigninError(Kind kind, std::string word) : kind_(kind), word_(std::move(word)) {}
  Kind kind_;
  std::string word_;
};

template <typename T>
using SigninResult = Outcome<T, SigninError>;

// Under the device lock (3 s in the settings; else busy): loads the record (store error:
// no-vault, nothing changed), asks the platform to end every session of its refresh token when
// there is one (whatever the answer), deletes the entry (failure: no-vault, stamp unchanged),
// and advances the sign-out stamp to max(now, stamp + 1) (a failed write is ignored).
// True when a valid record was loaded and removed, false when there was none.
SigninResult<bool> forget_shared_signin(SigninSettings& settings);

}  // namespace tolve::shared_signin
