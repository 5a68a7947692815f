// The own-page rule over the facts of one call: the calling document's origin, what the
// calling web view shows, and its label.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/acl.h"
#include "shell_app/own_page.h"
#include "url/url.h"

namespace {

constexpr const char* kPanel = "https://app.tolve.test/app/pellory?standalone=1&sv=1.0.0.13";

struct Case {
  const char* name;
  const char* caller;   // the calling frame's origin; nullptr: the local page
  const char* shown;    // what the web view shows; nullptr: the address is unavailable
  bool own;
  const char* label = "main";
  const char* panel = kPanel;
};

TEST(OwnPage, JudgesTheCallerTheWebViewAndItsLabel) {
  const Case cases[] = {
      {"the panel in the main window", "https://app.tolve.test", kPanel, true},
      {"another path, query and fragment on the panel host", "https://app.tolve.test",
       "https://app.tolve.test/other/page?x=1#top", true},
      {"an explicit port", "https://app.tolve.test:8443", "https://app.tolve.test:8443/app/pellory",
       true},
      {"capitals in the host", "https://APP.Tolve.Test", "https://App.TOLVE.test/app/pellory", true},
      {"user name and password in the shown address", "https://app.tolve.test",
       "https://user:secret@app.tolve.test/app/pellory", true},
      // The calling document decides, not the address the web view turned to.
      {"second product's page while the panel is loading", "https://kelvo.tolve.test", kPanel,
       false},
      {"maker's page while the panel is loading", "https://tolve.test", kPanel, false},
      {"the panel's document after the view turned elsewhere", "https://app.tolve.test",
       "https://kelvo.tolve.test/app/e2e/agent", false},
      {"a sub-domain of the panel host", "https://www.app.tolve.test",
       "https://www.app.tolve.test/app/pellory", false},
      {"another top-level domain", "https://app.tolve.com", "https://app.tolve.com/app/pellory",
       false},
      {"a trailing dot", "https://app.tolve.test.", "https://app.tolve.test./app/pellory", false},
      {"an http caller", "http://app.tolve.test", "https://app.tolve.test/app/pellory", false},
      {"an http page", "http://app.tolve.test", "http://app.tolve.test/app/pellory", false},
      {"a local caller", nullptr, kPanel, false},
      {"the address is unavailable", "https://app.tolve.test", nullptr, false},
      {"a shown address that does not parse", "https://app.tolve.test", "https://app.tolve.test:x/",
       false},
      {"an extra window on the panel host", "https://app.tolve.test", kPanel, false,
       "tolve-battle-1"},
      {"labels compare exactly", "https://app.tolve.test", kPanel, false, "Main"},
      {"a panel address that does not parse", "https://app.tolve.test", kPanel, false, "main",
       "https://app.tolve.test:99999/"},
      {"hosts compare as the parser writes them", "https://127.0.0.1", "https://0x7f.1/app", true,
       "main", "https://127.1/app/pellory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<tolve::framework::CallerOrigin> caller;
    if (c.caller == nullptr) {
      caller = tolve::framework::CallerOrigin::local();
    } else {
      auto parsed = tolve::url::parse(c.caller);
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      caller = tolve::framework::CallerOrigin::remote(std::move(parsed).value());
    }
    const tolve::Result<std::string> shown =
        c.shown == nullptr ? tolve::Result<std::string>(tolve::error("window `main` is gone"))
                           : tolve::Result<std::string>(std::string(c.shown));
    EXPECT_EQ(tolve::shell_app::own_page_rule(c.panel, *caller, shown, c.label), c.own);
  }
}

}  // namespace
