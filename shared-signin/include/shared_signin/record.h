// The shared sign-in record: the platform user id and a long-lived refresh token, kept as JSON
// in the credential store so that every one of the maker's desktop applications of this user
// finds the same sign-in.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolve::shared_signin {

// Whether every byte is one of A-Z a-z 0-9 + - . / = _ ~ (the empty text passes).
bool is_token_text(std::string_view text);

// Always valid: user id 1-64 bytes of A-Z a-z 0-9 _ -, refresh token 16-4096 bytes of the token
// set, version 1. Only create() and the reader make records.
class SharedRecord {
 public:
  // A record of the pair, stamped with now_ms(); nothing when either breaks the rules.
  static std::optional<SharedRecord> create(std::string_view user_id,
                                            std::string_view refresh_token);
  // Reads a stored text: an object with the members in any order (updated_at optional, other
  // keys skipped, a known key twice refused) or an array of 3 or 4 values in field order;
  // integers without sign (v), fraction or exponent; only white space after the value.
  // Nothing when the text is unreadable or breaks the rules.
  static std::optional<SharedRecord> parse(std::string_view text);

  // {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}: compact, no line feed.
  std::string to_json() const;

  std::uint8_t version() const { return version_; }
  const std::string& user_id() const { return user_id_; }
  const std::string& refresh_token() const { return refresh_token_; }
  std::int64_t updated_at() const { return updated_at_; }

 private:
  SharedRecord(std::string user_id, std::string refresh_token, std::int64_t updated_at)
      : user_id_(std::move(user_id)), refresh_token_(std::move(refresh_token)),
        updated_at_(updated_at) {}

  std::uint8_t version_ = 1;
  std::string user_id_;
  std::string refresh_token_;
  std::int64_t updated_at_ = 0;
};

}  // namespace tolve::shared_signin
