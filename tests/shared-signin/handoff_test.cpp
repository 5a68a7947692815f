// The hand-off address and its follow-on path; Unicode trimming; sorting replies into classes.
#include <gtest/gtest.h>

#include "shared_signin/handoff.h"
#include "shared_signin/reply.h"
#include "shared_signin/text.h"

using namespace tolve::shared_signin;

// Works byte by byte with upper-case hex digits, so one two-byte character gives two escapes: C3
// BC becomes %C3%BC. A space is %20, never a plus sign. The last case passes its length because it
// begins with a NUL.
TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"+", "%2B"},
      {"/", "%2F"},
      {"%", "%25"},
      {"\xC3\xBC", "%C3%BC"},
      {"a=1&b=2#x?", "a%3D1%26b%3D2%23x%3F"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

// Whatever goes in, the result starts with exactly one slash. Two would make a browser read the
// next part as a host name: "//evil.test/x" has to become "/evil.test/x". Browsers also treat a
// backslash as a slash and drop tabs inside an address, hence the last three cases. Double slashes
// further along, as in "/app//x", are harmless to the host and stay.
TEST(SafeNextPath, ReducesAnyTextToOnePathOfTheOrigin) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13#top",
       "/app/pellory?standalone=1&sv=1.0.0.13#top"},
      {"https://app.tolve.ir", "/"},
      {"https://app.tolve.ir?x=1", "/?x=1"},
      {"", "/"},
      {" \t\n", "/"},
      {"\xE2\x80\x83", "/"},
      {"plain", "/"},
      {"?a=1", "/?a=1"},
      {"#top", "/#top"},
      {"//evil.test/x", "/evil.test/x"},
      {"///evil.test", "/evil.test"},
      {"////", "/"},
      {"segment/second", "/second"},
      {"/app/x?next=https://evil.test/steal", "/steal"},
      {"/app//x", "/app//x"},
      {"  /app/pellory  ", "/app/pellory"},
      {"javascript:alert(1)", "/"},
      {"https:/\\evil.test/x", "/evil.test/x"},
      {"/\\evil.test", "/evil.test"},
      {"/\t/evil.test", "/evil.test"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_next_path(in), out) << in;
}

// The path is encoded as a whole. Otherwise the "&sv=" inside it would end the next parameter and
// become a parameter of the session address itself.
TEST(SessionUrl, JoinsBaseTicketAndPathEncoded) {
  EXPECT_EQ(session_url("https://app.tolve.test", "tkt-1+2", "/"),
            "https://app.tolve.test/api/sso/session?ticket=tkt-1%2B2&next=%2F");
  EXPECT_EQ(session_url("https://app.tolve.test", "t", "/app/pellory?standalone=1&sv=1.0.0.13"),
            "https://app.tolve.test/api/sso/session?ticket=t&next=%2Fapp%2Fpellory%3Fstandalone%3D1%26sv%3D1.0.0.13");
}

TEST(UnicodeTrim, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n\v\f a b \xC2\x85"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80x\xE2\x80\xAF"), "x");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx") << "zero width space is not white space";
  EXPECT_EQ(trim_unicode_whitespace("  "), "");
  EXPECT_EQ(trim_unicode_whitespace("\xC3\xBC "), "\xC3\xBC");
  // A0 is the code point of the no-break space, but UTF-8 writes that as C2 A0. Trimming therefore
  // has to go by whole sequences, not single bytes.
  EXPECT_EQ(trim_unicode_whitespace("x\xA0"), "x\xA0") << "a stray byte is not white space";
}

TEST(Utf8, RejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"));
  // In order: a lone continuation byte, a lead byte with nothing after it, overlong forms of two
  // and three bytes, a surrogate, a value above U+10FFFF, and a byte that UTF-8 never uses.
  for (std::string bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

// The status is judged before the body: 401 and 403 are refused, and others outside 200 to 299 are
// unavailable, with 199, 299 and 300 marking the edges. Within the range the body must be exactly
// one JSON text, so "{} {}" fails while outer spaces pass. Arrays and strings count as values
// here; whether the needed members are present is not decided at this level.
TEST(ReadJson, SortsEveryReplyIntoAValueOrAClass) {
  struct Case {
    long status;
    std::optional<std::string> body;
    std::optional<ReplyClass> cls;  // nothing: a value
  };
  const Case cases[] = {
      {401, std::nullopt, ReplyClass::refused},
      {403, std::string("{\"ticket\":\"0123456789abcdef\"}"), ReplyClass::refused},
      {500, std::string("{}"), ReplyClass::unavailable},
      {404, std::nullopt, ReplyClass::unavailable},
      {302, std::nullopt, ReplyClass::unavailable},
      {199, std::string("{}"), ReplyClass::unavailable},
      {300, std::string("{}"), ReplyClass::unavailable},
      {204, std::string(""), ReplyClass::bad_reply},
      {200, std::nullopt, ReplyClass::bad_reply},
      {200, std::string("{\"a\":"), ReplyClass::bad_reply},
      {200, std::string("<html>"), ReplyClass::bad_reply},
      {200, std::string("{} {}"), ReplyClass::bad_reply},
      {200, std::string("[]"), std::nullopt},
      {299, std::string("\"text\""), std::nullopt},
      {201, std::string(" {\"a\":1} "), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read_json(HttpReply{c.status, c.body});
    if (c.cls) {
      ASSERT_FALSE(r.ok()) << c.status;
      EXPECT_EQ(r.failure(), *c.cls) << c.status << " " << c.body.value_or("(none)");
    } else {
      EXPECT_TRUE(r.ok()) << c.status << " " << c.body.value_or("(none)");
    }
  }
  EXPECT_EQ(reply_class_word(ReplyClass::refused), "refused");
  EXPECT_EQ(reply_class_word(ReplyClass::unavailable), "unavailable");
  EXPECT_EQ(reply_class_word(ReplyClass::bad_reply), "bad-reply");
}
