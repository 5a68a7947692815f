// The Windows build's IDNA (url/src/windows/unicode/uidna.h) through the URL parser: the
// international host names on which the system's IDNA and UTS #46 agree. Where they do not, the
// url library's own table says what UTS #46 gives (see tests/url/CMakeLists.txt for the rows).
#include <gtest/gtest.h>

#include "url/url.h"

namespace {

TEST(WindowsIdna, InternationalHostsAsTheUrlStandardMapsThem) {
  const struct {
    const char* input;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"https://bücher.de/", "https://xn--bcher-kva.de/"},
      {"https://BÜCHER.de/", "https://xn--bcher-kva.de/"},
      {"https://XN--BCHER-KVA.de/", "https://xn--bcher-kva.de/"},
      {"https://%c3%bc.de/", "https://xn--tda.de/"},
      {"https://ＥＸＡＭＰＬＥ．ｃｏｍ/", "https://example.com/"},
      {"https://a。b/", "https://a.b/"},
      {"https://a\xC2\xAD" "b/", "https://ab/"},
      {"https://☕.example/", "https://xn--53h.example/"},
      {"https://\xD7\x90\xD7\x91.example/", "https://xn--4dbc.example/"},
      {"https://ü..example./", "https://xn--tda..example./"},
      {"https://xn--/", nullptr},
      {"https://xn--a/", nullptr},
      {"https://xn--abc-/", nullptr},
      {"https://\xC2\xAD/", nullptr},
      {"https://ü%ff/", nullptr},
  };
  for (const auto& c : cases) {
    auto r = tolve::url::parse(c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.ok()) << c.input << " parsed as " << r->href();
    } else {
      ASSERT_TRUE(r.ok()) << c.input << ": " << r.error();
      EXPECT_EQ(r->href(), c.expected) << c.input;
    }
  }
}

}  // namespace
