// The offline page as the renderer builds it: escaping, texts and order, and the retry
// address read back through a real script engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "page/page.h"

namespace {

using tolve::page::escape_html_text;
using tolve::page::offline_page_for_navigation;
using tolve::page::OfflinePageTexts;
using tolve::page::render_offline_page;
using tolve::page::script_string_literal;

TEST(OfflinePage, EscapesHtmlTextInOrderAndLeavesTheApostrophe) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Pellory", "Pellory"},
      {"پلوری", "پلوری"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"&lt;", "&amp;lt;"},
      {"say \"hi\" & 'bye'", "say &quot;hi&quot; &amp; 'bye'"},
      {"</title><script>x()</script>", "&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_html_text(c.in), c.out) << c.in;
}

TEST(OfflinePage, NavigationOutcomeDecidesWhetherAPageIsShown) {
  const OfflinePageTexts texts{"Pellory", "https://app.tolve.test/app/pellory"};
  EXPECT_FALSE(offline_page_for_navigation(true, 0, texts));
  EXPECT_FALSE(offline_page_for_navigation(true, 12, texts));
  EXPECT_FALSE(offline_page_for_navigation(false, 14, texts));  // replaced by another load
  for (int status : {0, 12, 13, 16, -3}) {
    const auto page = offline_page_for_navigation(false, status, texts);
    ASSERT_TRUE(page) << status;
    EXPECT_NE(page->find("<small>کدِ خطا · error " + std::to_string(status) + "</small>"),
              std::string::npos)
        << status;
  }
}

// The fixed texts and markup of the page, in document order, with the inserted values in
// place (the style sheet's rules are the page's look, not checked here).
TEST(OfflinePage, HoldsItsTextsInOrder) {
  const std::string page = render_offline_page("A<&\">", 13, "https://x.test/?a=1&b=2");
  const std::string heading = "A&lt;&amp;&quot;&gt;";
  const char* in_order[] = {
      "<!DOCTYPE html>",
      "<html lang=\"fa\" dir=\"rtl\">",
      "<meta charset=\"utf-8\">",
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">",
      "<title>A&lt;&amp;&quot;&gt;</title>",
      "<style>",
      "</style>",
      "<main>",
      "<div style=\"font-size:44px\">\U0001F4E1</div>",
      "<h1>A&lt;&amp;&quot;&gt;</h1>",
      "<p>به کارسازِ تولوه دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
      "می\u200cکوشیم.</p>",
      "<p class=\"en\">The Tolve server cannot be reached. Check the internet connection \u2014 we "
      "retry every 10 seconds.</p>",
      "<button id=\"r\">دوباره بکوش \u00b7 Retry</button>",
      "<small>کدِ خطا \u00b7 error 13</small>",
      "</main>",
      "<script>",
      "</script>",
  };
  std::size_t at = 0;
  for (const char* piece : in_order) {
    const std::size_t found = page.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    at = found + std::string_view(piece).size();
  }
  EXPECT_EQ(page.find("{{"), std::string::npos);
}

// Runs the page's script in node and gives what it did.
nlohmann::json run_offline_script(const std::string& page) {
  char path[] = "/tmp/offline-page-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  {
    std::ofstream(path, std::ios::binary) << page;
  }
  close(fd);
  const std::string cmd = std::string(TOLVE_NODE) + " " + TOLVE_OFFLINE_SCRIPT_JS + " " + path;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  unlink(path);
  return nlohmann::json::parse(out);
}

// Addresses that would end a naive literal or the script element early, and characters that a
// script engine reads as line ends.
TEST(OfflinePage, ScriptRetriesExactlyTheAddressWhateverItHolds) {
  const std::string addresses[] = {
      "https://app.tolve.test/app/pellory?standalone=1&sv=1.0.0.13",
      "https://app.tolve.test/app/pellory?x=</script><script>alert(1)</script>",
      "https://app.tolve.test/app/pellory?x=</SCRIPT >&y=<!--<script>",
      "https://app.tolve.test/app/pellory?q=\"quoted\"&s='single'&t=`tick`${x}",
      "https://app.tolve.test/app/pellory?b=\\\\back\\slash\\",
      "https://app.tolve.test/app/pellory?l=a\u2028b\u2029c\nd\re\tf",
      "https://app.tolve.test/app/pellory?amp=&amp;&lt;&#60;",
      "https://app.tolve.test/app/پلوری?emoji=\U0001F4E1&nul=\x01\x7f",
      "",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const std::string literal = script_string_literal(address);
    for (char c : literal) ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "not plain ASCII";
    const nlohmann::json did = run_offline_script(render_offline_page("Pellory", 12, address));
    EXPECT_EQ(did["scripts"], 1);
    EXPECT_EQ(did["U"], address);
    EXPECT_EQ(did["clicked"], nlohmann::json::array({address}));
    EXPECT_EQ(did["timer"]["ms"], 10000);
    EXPECT_EQ(did["timer"]["went"], nlohmann::json::array({address}));
  }
}

TEST(OfflinePage, BrokenUtf8InTheAddressBecomesReplacementCharacters) {
  EXPECT_EQ(script_string_literal("a\xff" "b\xc3"), "\"a\\ufffdb\\ufffd\"");
  EXPECT_EQ(script_string_literal("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a surrogate
  EXPECT_EQ(script_string_literal("\xc0\xaf"), "\"\\ufffd\\ufffd\"");  // overlong "/"
  // A sequence cut short is one replacement, not one per byte.
  EXPECT_EQ(script_string_literal("\xf0\x9f\x98" "x\xe2\x82"), "\"\\ufffdx\\ufffd\"");
}

}  // namespace
