// Origin patterns of the capability table and window-label globs.
#include <gtest/gtest.h>

#include "url/origin_pattern.h"

namespace {

// A parse failure is reported and gives false, so a row that expects false cannot pass just
// because its address is malformed.
bool admits(const tolve::url::OriginPattern& p, const char* address) {
  auto u = tolve::url::parse(address);
  EXPECT_TRUE(u.ok()) << address;
  return u.ok() && p.matches(*u);
}

// Several refused rows carry the allowed name where it is not the host: before an @ it is user
// information, after the first single slash it is path, and in front of .evil.test it is only a
// run of subdomain labels.
TEST(OriginPattern, ExactHostMatchesEveryPathButOnlyThatSchemeAndHost) {
  auto p = tolve::url::OriginPattern::compile("https://app.tolve.ir");
  ASSERT_TRUE(p.ok()) << p.error();
  struct {
    const char* address;
    bool admitted;
  } cases[] = {
      {"https://app.tolve.ir/", true},
      {"https://app.tolve.ir/app/pellory?standalone=1&sv=1.0.0.13#x", true},
      {"HTTPS://APP.Tolve.IR/other", true},
      {"https://app.tolve.ir:8443/", true},  // ports are not part of a pattern
      {"https://user@app.tolve.ir/", true},
      {"http://app.tolve.ir/", false},
      {"wss://app.tolve.ir/", false},
      {"https://app.tolve.ir.evil.test/", false},
      {"https://evil.test/app.tolve.ir", false},
      {"https://app.tolve.ir@evil.test/", false},
      {"https://a.app.tolve.ir/", false},
      {"https://tolve.ir/", false},
      {"https://app.tolve.ir./", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) EXPECT_EQ(admits(*p, c.address), c.admitted) << c.address;
}

// The dot after the star is literal, so a host must end in .tolve.ir with something before it:
// eviltolve.ir lacks the dot and tolve.ir lacks the label. In the last row %2e decodes to a dot,
// which makes the host app.tolve.ir.evil.test.
TEST(OriginPattern, WildcardCoversAnyRunOfLabelsBelowTheDomain) {
  auto p = tolve::url::OriginPattern::compile("https://*.tolve.ir");
  ASSERT_TRUE(p.ok()) << p.error();
  struct {
    const char* address;
    bool admitted;
  } cases[] = {
      {"https://app.tolve.ir/x", true},
      {"https://kelvo.tolve.ir/", true},
      {"https://a.b.tolve.ir/", true},        // two labels below
      {"https://A.B.TOLVE.IR/", true},
      {"https://tolve.ir/", false},            // not the bare domain
      {"https://tolve.ir.evil.test/", false},
      {"https://app.tolve.ir.evil.test/", false},
      {"https://eviltolve.ir/", false},
      {"https://evil-tolve.ir/", false},
      {"http://app.tolve.ir/", false},         // not over http
      {"https://app.tolve.ir%2eevil.test/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(admits(*p, c.address), c.admitted) << c.address;
}

TEST(OriginPattern, PatternTextIsNormalisedLikeAHost) {
  struct {
    const char* pattern;
    const char* address;
  } cases[] = {
      {"HTTPS://App.Tolve.IR/", "https://app.tolve.ir/"},
      {"https://bücher.de", "https://xn--bcher-kva.de/"},
      {"https://*.Bücher.DE", "https://x.xn--bcher-kva.de/"},
      {"https://0x7f.1", "https://127.0.0.1/"},
      {"https://[::1]", "https://[0:0::1]/"},
      {"https://*", "https://anything.example/"},
      {"https://app-*.tolve.ir", "https://app-2.tolve.ir/"},
  };
  for (const auto& c : cases) {
    auto p = tolve::url::OriginPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
    EXPECT_TRUE(admits(*p, c.address)) << c.pattern << " vs " << c.address;
    // text() keeps the spelling as given, not the normalised form.
    EXPECT_EQ(p->text(), c.pattern);
  }
}

// A pattern is a scheme and a host only, so a port, user, path, query or fragment is refused,
// though the test above allows a single closing slash. The error has to quote the pattern, so that
// a bad entry can be found.
TEST(OriginPattern, InvalidPatternTextIsAnError) {
  const char* bad[] = {
      "app.tolve.ir",            "https:app.tolve.ir",       "://app.tolve.ir",
      "1https://app.tolve.ir",   "https://",                 "https:///x",
      "https://app.tolve.ir/x",  "https://app.tolve.ir/?q",  "https://app.tolve.ir#f",
      "https://app.tolve.ir:443", "https://u@app.tolve.ir",  "https://a b.ir",
      "https://a<b.ir",          "https://[::1",             "https://[::1]:80",
      "https://*.ü-*.ir",        "https://xn--a.ir",         "https://a\\b",
  };
  for (const char* text : bad) {
    auto p = tolve::url::OriginPattern::compile(text);
    EXPECT_FALSE(p.ok()) << text;
    if (!p.ok()) {
      EXPECT_NE(p.error().find(text), std::string::npos) << p.error();
    }
  }
}

// The pattern has to cover the whole text: a*b*c fails on aXXcYYb because the text goes on after
// its last c. A star may stand for nothing, so tolve-battle-* takes tolve-battle- but not
// tolve-battle, which lacks the final dash.
TEST(GlobMatch, StarIsAnyRunAndEverythingElseIsLiteral) {
  struct {
    const char* pattern;
    const char* text;
    bool matched;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "mai", false},
      {"tolve-battle-*", "tolve-battle-", true},
      {"tolve-battle-*", "tolve-battle-7", true},
      {"tolve-battle-*", "tolve-battle", false},
      {"tolve-battle-*", "x-tolve-battle-1", false},
      {"private-*", "private-a-b-c", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXcYYb", false},
      {"*a", "bbba", true},
      {"**", "x", true},
      {"?", "x", false},  // only * is special
      {"a.b", "aXb", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tolve::url::glob_match(c.pattern, c.text), c.matched) << c.pattern << " vs " << c.text;
}

TEST(GlobMatch, ManyStarsDoNotBlowUp) {
  // Backtracking on each star separately would take exponential time here.
  std::string pattern(40, '*');
  pattern += "b";
  std::string text(20000, 'a');
  // The text has no b, so the match must fail, and failing is the costly case. No time is
  // measured: a slow matcher shows up as a test that does not end.
  EXPECT_FALSE(tolve::url::glob_match(pattern, text));
  std::string p2;
  for (int i = 0; i < 30; ++i) p2 += "a*";
  p2 += "b";
  EXPECT_FALSE(tolve::url::glob_match(p2, text));
}

}  // namespace
