// The shared record: its rules, its JSON text, and the tolerant reader of stored texts.
#include <gtest/gtest.h>

#include "shared_signin/directory.h"
#include "shared_signin/record.h"

using tolve::shared_signin::SharedRecord;

namespace {
// 16 bytes is also the shortest token that create accepts, so this constant tests the lower limit
// wherever it is used.
const std::string kToken16 = "abcdefghij+-./=_";  // 16 bytes, every mark of the token set
}

TEST(SharedRecordRules, CreateAcceptsExactlyTheAllowedIdsAndTokens) {
  struct Case {
    std::string user_id;
    std::string token;
    bool accepted;
  };
  // The lengths sit on both sides of each limit: 64 and 65 for the id, 15, 16 and 4097 around the
  // range of the token. The refused tokens with a bad character are 16 bytes long, so only the
  // character can be the reason. The one with a zero byte needs the explicit length, because a
  // plain literal would end at that byte and be refused as too short.
  const Case cases[] = {
      {"u", kToken16, true},
      {std::string(64, 'a'), kToken16, true},
      {std::string(65, 'a'), kToken16, false},
      {"", kToken16, false},
      {"Az09_-", kToken16, true},
      {"user.1", kToken16, false},
      {"user 1", kToken16, false},
      {"us\xC3\xA9r", kToken16, false},
      {"u", std::string(15, 'x'), false},
      {"u", std::string(4096, 'x'), true},
      {"u", std::string(4097, 'x'), false},
      {"u", "abcdefghijklmno~", true},
      {"u", "abcdefghijklmn p", false},
      {"u", "abcdefghijklmn%p", false},
      {"u", "abcdefghijklmn,p", false},
      {"u", std::string("abcdefghijklmn\0p", 16), false},
  };
  for (const auto& c : cases) {
    auto r = SharedRecord::create(c.user_id, c.token);
    EXPECT_EQ(r.has_value(), c.accepted) << "user_id=" << c.user_id << " token=" << c.token;
  }
}

TEST(SharedRecordRules, CreateStampsVersionAndTime) {
  // The clock is read before and after create, and both comparisons include equality because all
  // three readings can fall in the same millisecond.
  auto before = tolve::shared_signin::now_ms();
  auto r = SharedRecord::create("user-1", kToken16);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version(), 1);
  EXPECT_EQ(r->user_id(), "user-1");
  EXPECT_EQ(r->refresh_token(), kToken16);
  EXPECT_GE(r->updated_at(), before);
  EXPECT_LE(r->updated_at(), tolve::shared_signin::now_ms());
}

TEST(SharedRecordRules, TokenTextAllowsOnlyTheTokenSet) {
  // The empty text passes because this function looks at characters only. The limits on length are
  // applied when a record is made.
  EXPECT_TRUE(tolve::shared_signin::is_token_text(""));
  EXPECT_TRUE(tolve::shared_signin::is_token_text("AZaz09+-./=_~"));
  for (std::string bad : {" ", "%", ",", "\"", "\\", "\x7f", "\xC3\xA9", "!", "*", "&"}) {
    // The bad character follows two good ones, so a check that looked only at the start of the
    // text would be caught.
    EXPECT_FALSE(tolve::shared_signin::is_token_text("ab" + bad)) << bad;
  }
}

TEST(SharedRecordJson, WritesTheCompactFormInFieldOrder) {
  // The fields are given in reverse order, so the expected text shows that to_json uses its own
  // order and not that of the input. The time of -5 shows that a negative updated_at is kept as it
  // is.
  auto r = SharedRecord::parse(R"({"updated_at":-5,"refresh_token":")" + kToken16 +
                               R"(","user_id":"user-1","v":1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_json(), R"({"v":1,"user_id":"user-1","refresh_token":")" + kToken16 +
                              R"(","updated_at":-5})");
}

TEST(SharedRecordJson, ReadsBackWhatItWrote) {
  // This is the longest token allowed, so the reader must not have a smaller limit than create.
  auto r = SharedRecord::create("Zz-9_", std::string(4096, '~'));
  ASSERT_TRUE(r);
  auto back = SharedRecord::parse(r->to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version(), r->version());
  EXPECT_EQ(back->user_id(), r->user_id());
  EXPECT_EQ(back->refresh_token(), r->refresh_token());
  EXPECT_EQ(back->updated_at(), r->updated_at());
}

// Stored texts that the reader accepts, with the updated_at they give.
TEST(SharedRecordReader, AcceptsTolerantForms) {
  const std::string t = kToken16;
  struct Case {
    std::string text;
    std::int64_t updated_at;
  };
  const Case cases[] = {
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":7})", 7},
      {R"({"updated_at":7,"refresh_token":")" + t + R"(","user_id":"u","v":1})", 7},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("})", 0},
      {" \t\r\n{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + t + "\"} \t\r\n", 0},
      {R"({"x":null,"v":1,"y":{"v":2,"a":[1,{"user_id":3}]},"user_id":"u","z":[],"refresh_token":")" +
           t + R"(","w":1.5e3})", 0},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","extra":"a","extra":"b"})", 0},
      {R"({"v":1,"user_id":"\u0075","refresh_token":")" + t + R"("})", 0},
      {R"([1,"u",")" + t + R"("])", 0},
      {R"([1,"u",")" + t + R"(",-9223372036854775808])", INT64_MIN},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":9223372036854775807})",
       INT64_MAX},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":-0})", 0},
  };
  for (const auto& c : cases) {
    auto r = SharedRecord::parse(c.text);
    // This must be an ASSERT, since the lines below read through the result, which is empty when
    // parsing fails.
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->user_id(), "u") << c.text;
    EXPECT_EQ(r->updated_at(), c.updated_at) << c.text;
  }
}

// Stored texts that give no record.
TEST(SharedRecordReader, RefusesEverythingElse) {
  const std::string t = kToken16;
  // These are two valid fields without braces, so that a case built on them is refused for the one
  // fault it adds.
  const std::string rest = R"("user_id":"u","refresh_token":")" + t + "\"";
  // The version must be written as the plain integer 1: 1.0, 1e0 and -0 are refused, although -0
  // is accepted as an updated_at. A known key may occur only once, even with the same value. An
  // updated_at that is present must be valid: null isn't treated as missing, and one step beyond
  // either 64-bit limit is refused, not clamped. The array form takes three or four elements, so
  // two or five give no record. White space around the text is limited to what JSON allows, which
  // leaves out the form feed.
  const std::string cases[] = {
      "",
      " ",
      "null",
      "1",
      "\"" + t + "\"",
      "{}",
      "{" + rest + "}",                                    // v missing
      R"({"v":1,"user_id":"u"})",                          // token missing
      R"({"v":2,)" + rest + "}",                           // another version
      R"({"v":0,)" + rest + "}",
      R"({"v":1.0,)" + rest + "}",                         // fraction
      R"({"v":1e0,)" + rest + "}",                         // exponent
      R"({"v":-1,)" + rest + "}",
      R"({"v":-0,)" + rest + "}",                          // sign
      R"({"v":256,)" + rest + "}",
      R"({"v":"1",)" + rest + "}",
      R"({"v":null,)" + rest + "}",
      R"({"v":true,)" + rest + "}",
      R"({"v":[1],)" + rest + "}",
      R"({"v":1,"v":1,)" + rest + "}",                     // a known key twice
      R"({"v":1,)" + rest + R"(,"user_id":"u"})",
      R"({"v":1,)" + rest + R"(,"updated_at":1,"updated_at":1})",
      R"({"v":1,)" + rest + R"(,"updated_at":null})",
      R"({"v":1,)" + rest + R"(,"updated_at":1.5})",
      R"({"v":1,)" + rest + R"(,"updated_at":1e3})",
      R"({"v":1,)" + rest + R"(,"updated_at":"1"})",
      R"({"v":1,)" + rest + R"(,"updated_at":9223372036854775808})",
      R"({"v":1,)" + rest + R"(,"updated_at":-9223372036854775809})",
      R"({"v":1,"user_id":5,"refresh_token":")" + t + "\"}",
      R"({"v":1,"user_id":null,"refresh_token":")" + t + "\"}",
      R"({"v":1,"user_id":"u","refresh_token":{"a":1}})",
      R"({"v":1,"user_id":"u.x","refresh_token":")" + t + "\"}",   // breaks the id rule
      R"({"v":1,"user_id":"u","refresh_token":"short"})",         // breaks the token rule
      R"({"v":1,"user_id":"u","refresh_token":"abcdefghijklmn\u0020p"})",
      "{\"v\":1," + rest + "}x",                           // trailing text
      "{\"v\":1," + rest + "}\f",                          // not JSON white space
      "{\"v\":1," + rest + "}{}",
      "\xEF\xBB\xBF{\"v\":1," + rest + "}",                // byte-order mark
      "{\"v\":1," + rest + ",}",
      "{\"v\":1," + rest,                                  // cut short
      R"([1,"u"])",
      R"([1,"u",")" + t + R"(",1,2])",
      R"([1,"u",")" + t + R"(",null])",
      R"([1,"u",")" + t + R"(",1.0])",
      R"([[1],"u",")" + t + R"("])",
      R"([2,"u",")" + t + R"("])",
      R"({"v":1,"user_id":"u","refresh_token":")" + t + "\xff\"}",  // not UTF-8
  };
  for (const auto& text : cases) {
    // Bad input is reported by an empty result. An exception from parse would fail this test as
    // well.
    EXPECT_FALSE(SharedRecord::parse(text).has_value()) << text;
  }
}
