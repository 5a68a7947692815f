// URL parser and serializer: tables of inputs with the serialization (or failure) they must
// give, grouped by the part of the parser they exercise.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

struct Case {
  const char* input;
  const char* base;      // nullptr: no base
  const char* expected;  // the href, or nullptr for a failure
};

void check_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("input: \"") + c.input + "\"" +
                 (c.base ? std::string(" base: \"") + c.base + "\"" : std::string()));
    auto r = c.base ? tolve::url::parse(c.input, std::string_view(c.base)) : tolve::url::parse(c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.ok()) << "parsed as " << r->href();
      if (!r.ok()) {
        EXPECT_FALSE(r.error().empty()) << "a failure carries a description";
      }
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->href(), c.expected);
    // A serialization parses back to itself.
    auto again = tolve::url::parse(r->href());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->href(), r->href());
  }
}

TEST(UrlSchemes, SchemesAreLowerCasedAndSpecialSchemesGetAnAuthority) {
  check_table({
      {"HTTPS://APP.TOLVE.IR", nullptr, "https://app.tolve.ir/"},
      {"HtTpS://app.tolve.ir/x", nullptr, "https://app.tolve.ir/x"},
      {"https:app.tolve.ir", nullptr, "https://app.tolve.ir/"},
      {"https:/app.tolve.ir/p", nullptr, "https://app.tolve.ir/p"},
      {"https:\\\\app.tolve.ir\\a\\b", nullptr, "https://app.tolve.ir/a/b"},
      {"https:////app.tolve.ir", nullptr, "https://app.tolve.ir/"},
      {"about:blank", nullptr, "about:blank"},
      {"ABOUT:blank", nullptr, "about:blank"},
      {"data:text/plain,a b", nullptr, "data:text/plain,a b"},
      {"mailto:a@b.example", nullptr, "mailto:a@b.example"},
      {"h+t-t.p://x/", nullptr, "h+t-t.p://x/"},
      {"foo://EXAMPLE/", nullptr, "foo://EXAMPLE/"},
      {"foo:/a", nullptr, "foo:/a"},
      {"foo:", nullptr, "foo:"},
      {"ws://x", nullptr, "ws://x/"},
      {"https:", nullptr, nullptr},
      {"http://", nullptr, nullptr},
      {"1http://x", nullptr, nullptr},
      {"://x", nullptr, nullptr},
  });
}

TEST(UrlAuthority, CredentialsArePercentEncodedAndEmptyOnesDropped) {
  check_table({
      {"https://user:pass@host/", nullptr, "https://user:pass@host/"},
      {"https://user@host/", nullptr, "https://user@host/"},
      {"https://:pass@host/", nullptr, "https://:pass@host/"},
      {"https://:@host/", nullptr, "https://host/"},
      {"https://@host/", nullptr, "https://host/"},
      {"https://a@b@host/", nullptr, "https://a%40b@host/"},
      {"https://a:b:c@host/", nullptr, "https://a:b%3Ac@host/"},
      {"https://us er:p;ss@host/", nullptr, "https://us%20er:p%3Bss@host/"},
      {"https://ü@host/", nullptr, "https://%C3%BC@host/"},
      {"https://user@/", nullptr, nullptr},
      {"https://@/", nullptr, nullptr},
      // The authority ends at "\" only for special schemes.
      {"https://evil.test\\@app.tolve.ir/", nullptr, "https://evil.test/@app.tolve.ir/"},
      {"foo://evil.test\\@app.tolve.ir/", nullptr, "foo://evil.test%5C@app.tolve.ir/"},
  });
}

TEST(UrlHosts, DomainsAreLowerCasedAndMappedToAscii) {
  check_table({
      {"https://App.Tolve.IR/", nullptr, "https://app.tolve.ir/"},
      {"https://app.tolve.ir./", nullptr, "https://app.tolve.ir./"},
      {"http://a..b/", nullptr, "http://a..b/"},
      {"http://bücher.de/", nullptr, "http://xn--bcher-kva.de/"},
      {"http://BÜCHER.de/", nullptr, "http://xn--bcher-kva.de/"},
      {"http://faß.de/", nullptr, "http://xn--fa-hia.de/"},  // nontransitional: ß is kept
      {"http://XN--BCHER-KVA.de/", nullptr, "http://xn--bcher-kva.de/"},
      {"http://ＥＸＡＭＰＬＥ．ｃｏｍ/", nullptr, "http://example.com/"},
      {"http://a。b/", nullptr, "http://a.b/"},
      {"http://%41.com/", nullptr, "http://a.com/"},
      {"http://%c3%bc.de/", nullptr, "http://xn--tda.de/"},
      {"http://a_b.example/", nullptr, "http://a_b.example/"},
      {"http://ab--c.example/", nullptr, "http://ab--c.example/"},
      {"http://a\xC2\xAD" "b/", nullptr, "http://ab/"},  // soft hyphen is ignored
      {"http://☕.example/", nullptr, "http://xn--53h.example/"},
      {"http://-ü-.example/", nullptr, "http://xn-----xka.example/"},  // hyphens are not checked
      {"http://" "\xD7\x90\xD7\x91" ".example/", nullptr, "http://xn--4dbc.example/"},
      {"http://c\xDA\xAB/", nullptr, nullptr},  // left-to-right and Arabic letters in one label
      // Once a label is right-to-left, every label must begin with a letter of either direction:
      // an all-digit label fails the bidi rule wherever it stands.
      {"https://a.\xD9\x8A/", nullptr, "https://a.xn--mhb/"},
      {"https://\xD9\x8A.a1/", nullptr, "https://xn--mhb.a1/"},
      {"https://1.\xD9\x8A/", nullptr, nullptr},
      {"http://xn--/", nullptr, nullptr},
      {"http://xn--a/", nullptr, nullptr},
      {"http://xn--abc-/", nullptr, nullptr},  // decodes to ASCII only
      {"http://exa mple/", nullptr, nullptr},
      {"http://a<b/", nullptr, nullptr},
      {"http://a^b/", nullptr, nullptr},
      {"http://a|b/", nullptr, nullptr},
      {"http://a%b/", nullptr, nullptr},
      {"http://a%25b/", nullptr, nullptr},
      {"http://ex%00ample/", nullptr, nullptr},
      {"http://%ff/", nullptr, nullptr},       // not UTF-8 once decoded
      {"http://\xC2\xAD/", nullptr, nullptr},  // maps to the empty string
      {"http://a\xE2\x80\x8D" "b/", nullptr, nullptr},  // ZWJ outside its context
  });
}

TEST(UrlHosts, OpaqueHostsOfOtherSchemesKeepTheirCase) {
  check_table({
      {"foo://ExAmple/", nullptr, "foo://ExAmple/"},
      {"foo://ü/", nullptr, "foo://%C3%BC/"},
      {"foo://a%20b/", nullptr, "foo://a%20b/"},
      {"foo://1.2.3/", nullptr, "foo://1.2.3/"},
      {"foo://[::1]/", nullptr, "foo://[::1]/"},
      {"foo:///x", nullptr, "foo:///x"},
      {"foo://a b/", nullptr, nullptr},
      {"foo://a<b/", nullptr, nullptr},
      {"foo://[x]/", nullptr, nullptr},
  });
}

TEST(UrlHosts, Ipv4NumbersInEveryForm) {
  check_table({
      {"http://192.168.0.1/", nullptr, "http://192.168.0.1/"},
      {"http://0x7f.0.0.1/", nullptr, "http://127.0.0.1/"},
      {"http://0X7F.1/", nullptr, "http://127.0.0.1/"},
      {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
      {"http://127.1/", nullptr, "http://127.0.0.1/"},
      {"http://127.0.1/", nullptr, "http://127.0.0.1/"},
      {"http://2130706433/", nullptr, "http://127.0.0.1/"},
      {"http://4294967295/", nullptr, "http://255.255.255.255/"},
      {"http://0x/", nullptr, "http://0.0.0.0/"},
      {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
      {"http://%31.%32.%33.%34/", nullptr, "http://1.2.3.4/"},
      {"http://１２７.0.0.1/", nullptr, "http://127.0.0.1/"},
      {"http://1.2.65535/", nullptr, "http://1.2.255.255/"},
      {"http://09.1/", nullptr, nullptr},  // "09" is not octal
      {"http://4294967296/", nullptr, nullptr},
      {"http://1.2.3.4.5/", nullptr, nullptr},
      {"http://1.2.3.256/", nullptr, nullptr},
      {"http://256.1.1.1/", nullptr, nullptr},
      {"http://1..2/", nullptr, nullptr},
      {"http://1.0x/", nullptr, "http://1.0.0.0/"},
      {"http://1.0xg/", nullptr, "http://1.0xg/"},  // does not end in a number: a domain
      {"http://a.1/", nullptr, nullptr},            // ends in a number, but "a" is not one
      {"http://999999999999999999999/", nullptr, nullptr},
  });
}

TEST(UrlHosts, Ipv6AddressesAreCompressedAtTheFirstLongestZeroRun) {
  check_table({
      {"http://[::]/", nullptr, "http://[::]/"},
      {"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/"},
      {"http://[1:0:0:0:0:0:0:0]/", nullptr, "http://[1::]/"},
      {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", nullptr, "http://[1::2:0:0:3:4]/"},
      {"http://[0:1:0:1:0:1:0:1]/", nullptr, "http://[0:1:0:1:0:1:0:1]/"},  // no run of two
      {"http://[1:2:3:4:5:6:7:8]/", nullptr, "http://[1:2:3:4:5:6:7:8]/"},
      {"http://[::ABCD:EF01]/", nullptr, "http://[::abcd:ef01]/"},
      {"http://[::ffff:1.2.3.4]/", nullptr, "http://[::ffff:102:304]/"},
      {"http://[1:2:3:4:5:6:1.2.3.4]/", nullptr, "http://[1:2:3:4:5:6:102:304]/"},
      {"http://[::1]:8443/", nullptr, "http://[::1]:8443/"},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
      {"http://[1::2::3]/", nullptr, nullptr},
      {"http://[:1]/", nullptr, nullptr},
      {"http://[1:]/", nullptr, nullptr},
      {"http://[]/", nullptr, nullptr},
      {"http://[::1/", nullptr, nullptr},
      {"http://[::12345]/", nullptr, nullptr},
      {"http://[::1.2.3]/", nullptr, nullptr},
      {"http://[::1.2.3.256]/", nullptr, nullptr},
      {"http://[::01.2.3.4]/", nullptr, nullptr},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr, nullptr},
      {"http://[::1]x/", nullptr, nullptr},
  });
}

TEST(UrlPorts, DefaultPortsAreDroppedAndOthersKept) {
  check_table({
      {"https://h:443/", nullptr, "https://h/"},
      {"https://h:8443/", nullptr, "https://h:8443/"},
      {"http://h:80/", nullptr, "http://h/"},
      {"http://h:0080/", nullptr, "http://h/"},
      {"http://h:443/", nullptr, "http://h:443/"},
      {"ws://h:80/", nullptr, "ws://h/"},
      {"wss://h:443/", nullptr, "wss://h/"},
      {"ftp://h:21/", nullptr, "ftp://h/"},
      {"foo://h:80/", nullptr, "foo://h:80/"},
      {"http://h:/", nullptr, "http://h/"},
      {"http://h:0/", nullptr, "http://h:0/"},
      {"http://h:65535/", nullptr, "http://h:65535/"},
      {"http://h:000000000000000000000081/", nullptr, "http://h:81/"},
      {"http://h:65536/", nullptr, nullptr},
      {"http://h:99999999999999999999/", nullptr, nullptr},
      {"http://h:8x/", nullptr, nullptr},
      {"http://h:-1/", nullptr, nullptr},
      {"http://:80/", nullptr, nullptr},
  });
}

TEST(UrlPaths, DotSegmentsBackslashesAndEncoding) {
  check_table({
      {"http://h", nullptr, "http://h/"},
      {"http://h/a/./b/../c", nullptr, "http://h/a/c"},
      {"http://h/a/..", nullptr, "http://h/"},
      {"http://h/a/.", nullptr, "http://h/a/"},
      {"http://h/../../x", nullptr, "http://h/x"},
      {"http://h/%2e/a/%2E%2e/b", nullptr, "http://h/b"},
      {"http://h/.%2e/a", nullptr, "http://h/a"},
      {"http://h/a\\b\\..\\c", nullptr, "http://h/a/c"},
      {"http://h//a//b/", nullptr, "http://h//a//b/"},
      {"http://h/words with spaces", nullptr, "http://h/words%20with%20spaces"},
      {"http://h/ü", nullptr, "http://h/%C3%BC"},
      {"http://h/\"<>`{}^|'", nullptr, "http://h/%22%3C%3E%60%7B%7D%5E|'"},
      {"http://h/%zz%41", nullptr, "http://h/%zz%41"},
      {"http://h/a\x01" "b\x7f", nullptr, "http://h/a%01b%7F"},
      {"foo://h/a\\b", nullptr, "foo://h/a\\b"},
      {"foo://h/..", nullptr, "foo://h/"},
      {"foo:/..", nullptr, "foo:/"},
      {"foo:/.//a", nullptr, "foo:/.//a"},  // "/." keeps "//a" from reading as a host
      {"foo:/a/..//b", nullptr, "foo:/.//b"},
      {"foo:a\x01" "b c", nullptr, "foo:a%01b c"},
      {"data:a b ?x", nullptr, "data:a b%20?x"},
      {"data:a b ", nullptr, "data:a b"},  // trailing spaces are trimmed first
  });
}

TEST(UrlPaths, FileUrlsAndWindowsDriveLetters) {
  check_table({
      {"file:///C:/x", nullptr, "file:///C:/x"},
      {"file:///c|/x", nullptr, "file:///c:/x"},
      {"file:C:/x", nullptr, "file:///C:/x"},
      {"file://C:/x", nullptr, "file:///C:/x"},
      {"file:///C:/../..", nullptr, "file:///C:/"},
      {"file:///a:b/..", nullptr, "file:///"},  // "a:b" is no drive letter
      {"file://localhost/x", nullptr, "file:///x"},
      {"file://LOCALHOST/x", nullptr, "file:///x"},
      {"file://Host/x", nullptr, "file://host/x"},
      {"file://host/C:/x", nullptr, "file://host/C:/x"},
      {"file://1.2.3.4/x", nullptr, "file://1.2.3.4/x"},
      {"file:x", nullptr, "file:///x"},
      {"file:", nullptr, "file:///"},
      {"file:\\\\host\\share\\f", nullptr, "file://host/share/f"},
      {"FILE:///X", nullptr, "file:///X"},
      {"file://h:80/", nullptr, nullptr},
      {"file://u@h/", nullptr, nullptr},
  });
}

TEST(UrlQueryFragment, EachPartHasItsOwnEncodeSet) {
  check_table({
      {"http://h/?a=b&c", nullptr, "http://h/?a=b&c"},
      {"http://h/?a b\"<>#x y`<>", nullptr, "http://h/?a%20b%22%3C%3E#x%20y%60%3C%3E"},
      {"http://h/?'x'", nullptr, "http://h/?%27x%27"},  // ' only for special schemes
      {"foo://h/?'x'", nullptr, "foo://h/?'x'"},
      {"http://h/?ü#ü", nullptr, "http://h/?%C3%BC#%C3%BC"},
      {"http://h/?`{}", nullptr, "http://h/?`{}"},
      {"http://h/?#", nullptr, "http://h/?#"},
      {"http://h/#a#b?c", nullptr, "http://h/#a#b?c"},
      {"http://h/?a\x01" "b#c\x01" "d", nullptr, "http://h/?a%01b#c%01d"},
      {"http://h?x", nullptr, "http://h/?x"},
  });
}

TEST(UrlInput, WhitespaceIsTrimmedAndTabsAndNewlinesRemoved) {
  check_table({
      {"  https://a/  ", nullptr, "https://a/"},
      {"ht\ttp://a\n/b\r", nullptr, "http://a/b"},
      {"https://a/b c\t", nullptr, "https://a/b%20c"},
      {"https://a/\xC2\xA0", nullptr, "https://a/%C2%A0"},  // U+00A0 is not trimmed
      {" \n\t ", nullptr, nullptr},
      {"", nullptr, nullptr},
  });
  // Embedded NUL bytes need an explicit length.
  auto r = tolve::url::parse(std::string_view("\x00\x1f https://a/\x00", 14));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->href(), "https://a/");
}

TEST(UrlInput, InvalidUtf8IsAFailureNotACrash) {
  for (std::string_view bad : {std::string_view("https://a/\xff"), std::string_view("https://\xc3/"),
                               std::string_view("https://a/\xed\xa0\x80"),  // surrogate
                               std::string_view("https://a/\xc0\xaf"),      // overlong
                               std::string_view("https://a/\xf4\x90\x80\x80"),
                               std::string_view("\xe2\x82")}) {
    auto r = tolve::url::parse(bad);
    EXPECT_FALSE(r.ok()) << "parsed as " << r->href();
  }
}

TEST(UrlRelative, ReferencesResolveAgainstTheBase) {
  const char* b = "http://u:p@a:81/b/c/d?q#f";
  check_table({
      {"", b, "http://u:p@a:81/b/c/d?q"},
      {"#x", b, "http://u:p@a:81/b/c/d?q#x"},
      {"?y", b, "http://u:p@a:81/b/c/d?y"},
      {"e", b, "http://u:p@a:81/b/c/e"},
      {"./e", b, "http://u:p@a:81/b/c/e"},
      {"../e", b, "http://u:p@a:81/b/e"},
      {"../../../../e", b, "http://u:p@a:81/e"},
      {"/e", b, "http://u:p@a:81/e"},
      {"\\e", b, "http://u:p@a:81/e"},
      {"//x/e", b, "http://x/e"},
      {"\\\\x\\e", b, "http://x/e"},
      {"http:e", b, "http://u:p@a:81/b/c/e"},  // same special scheme: still relative
      {"https:e", b, "https://e/"},
      {"foo:e", b, "foo:e"},
      {"app/pellory", "https://app.tolve.ir/x/", "https://app.tolve.ir/x/app/pellory"},
      {"words with spaces", "https://a.example/dir/", "https://a.example/dir/words%20with%20spaces"},
      {"e", "foo://h/a/b", "foo://h/a/e"},
      {"/e", "foo:/a/b", "foo:/e"},
      {"#x", "about:blank", "about:blank#x"},
      {"x", "about:blank", nullptr},
      {"?x", "about:blank", nullptr},
      {"e", "file:///C:/a/b", "file:///C:/a/e"},
      {"/e", "file:///C:/a/b", "file:///C:/e"},
      {"..", "file:///C:/", "file:///C:/"},
      {"//h/e", "file:///C:/a", "file://h/e"},
      {"C|/e", "file:///x/y", "file:///C:/e"},
      {"?x", "file:///a?q", "file:///a?x"},
      {"file:e", "file:///a/b", "file:///a/e"},
      {"e", "http://[::1]:8080/b/c", "http://[::1]:8080/b/e"},
      {"words with spaces", nullptr, nullptr},
      {"/app/pellory", nullptr, nullptr},
      {"e", "not a url", nullptr},  // the base itself fails
  });
}

TEST(UrlRelative, BaseGivenAsAParsedUrl) {
  auto base = tolve::url::parse("https://app.tolve.ir/app/pellory?standalone=1");
  ASSERT_TRUE(base.ok());
  auto r = tolve::url::parse("../other?x#y", &base.value());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->href(), "https://app.tolve.ir/other?x#y");
}

struct Components {
  const char* input;
  const char* href;
  const char* origin;
  const char* protocol;
  const char* username;
  const char* password;
  const char* host;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
};

TEST(UrlAccessors, ElevenComponents) {
  const Components cases[] = {
      {"HTTPS://User:Pw@App.Tolve.IR:8443/a/b?q=1#frag", "https://User:Pw@app.tolve.ir:8443/a/b?q=1#frag",
       "https://app.tolve.ir:8443", "https:", "User", "Pw", "app.tolve.ir:8443", "app.tolve.ir",
       "8443", "/a/b", "?q=1", "#frag"},
      {"https://app.tolve.ir:443", "https://app.tolve.ir/", "https://app.tolve.ir", "https:", "", "",
       "app.tolve.ir", "app.tolve.ir", "", "/", "", ""},
      {"http://[::1]:81/?#", "http://[::1]:81/?#", "http://[::1]:81", "http:", "", "", "[::1]:81",
       "[::1]", "81", "/", "", ""},
      {"about:blank", "about:blank", "null", "about:", "", "", "", "", "", "blank", "", ""},
      {"file:///C:/x", "file:///C:/x", "null", "file:", "", "", "", "", "", "/C:/x", "", ""},
      {"foo://u@h:1/p?q#f", "foo://u@h:1/p?q#f", "null", "foo:", "u", "", "h:1", "h", "1", "/p",
       "?q", "#f"},
      {"foo:/.//p", "foo:/.//p", "null", "foo:", "", "", "", "", "", "//p", "", ""},
      {"blob:https://a.example:444/id", "blob:https://a.example:444/id", "https://a.example:444",
       "blob:", "", "", "", "", "", "https://a.example:444/id", "", ""},
      {"blob:ftp://a/x", "blob:ftp://a/x", "null", "blob:", "", "", "", "", "", "ftp://a/x", "", ""},
      {"ws://h:80/x", "ws://h/x", "ws://h", "ws:", "", "", "h", "h", "", "/x", "", ""},
  };
  for (const Components& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = tolve::url::parse(c.input);
    ASSERT_TRUE(r.ok()) << r.error();
    const tolve::url::Url& u = *r;
    EXPECT_EQ(u.href(), c.href);
    EXPECT_EQ(u.origin(), c.origin);
    EXPECT_EQ(u.protocol(), c.protocol);
    EXPECT_EQ(u.username(), c.username);
    EXPECT_EQ(u.password(), c.password);
    EXPECT_EQ(u.host(), c.host);
    EXPECT_EQ(u.hostname(), c.hostname);
    EXPECT_EQ(u.port(), c.port);
    EXPECT_EQ(u.pathname(), c.pathname);
    EXPECT_EQ(u.search(), c.search);
    EXPECT_EQ(u.hash(), c.hash);
  }
}

TEST(UrlAccessors, SchemeHostAndPortQueries) {
  auto a = tolve::url::parse("HTTPS://App.Tolve.IR:8443/x");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->scheme(), "https");
  EXPECT_TRUE(a->is_special());
  EXPECT_TRUE(a->has_host());
  EXPECT_EQ(a->port_number(), std::optional<std::uint16_t>(8443));

  auto b = tolve::url::parse("about:blank");
  ASSERT_TRUE(b.ok());
  EXPECT_FALSE(b->has_host());
  EXPECT_FALSE(b->is_special());
  EXPECT_EQ(b->port_number(), std::nullopt);

  auto c = tolve::url::parse("https://app.tolve.ir/");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->port_number(), std::nullopt);  // the default port is no port
  EXPECT_EQ(*a == *c, false);
  EXPECT_TRUE(*c == *tolve::url::parse("HTTPS://APP.TOLVE.IR:443"));
}

TEST(UrlFailures, EachFailureHasAShortDescription) {
  const char* inputs[] = {"", "not a url", "http://", "https://h:99999/", "http://[::1/",
                          "http://1.2.3.4.5/", "http://a b/", "x", "https://@/"};
  for (const char* in : inputs) {
    auto r = tolve::url::parse(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_FALSE(r.error().empty()) << in;
    EXPECT_LT(r.error().size(), 80u) << in;
  }
}

}  // namespace
