// The shell's page-side pieces: the injected page script and the offline page.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tolve::page {

// The page script that every window of the shell runs at the start of each main-frame
// document, after its prefix line(s); the maker's domain is built in. Valid for the whole run.
std::string_view page_script();

// The web error status of a navigation that another navigation replaced (or that was
// stopped): such a failure shows no offline page.
inline constexpr int kWebErrorStatusOperationCanceled = 14;

// "کدِ خطا · error " followed by the status as a signed decimal number.
std::string offline_error_line(int web_error_status);

// Escapes text for HTML text and attribute values: "&", "<", ">" and the double quote.
// The apostrophe stays as it is.
std::string escape_html_text(std::string_view text);

// A double-quoted script string literal whose value is exactly `text` (read as UTF-8; each
// maximal ill-formed subpart becomes one U+FFFD, as the page's own decoder would read the
// bytes). The literal is plain ASCII: every
// character other than letters, digits and harmless punctuation is written as a \u escape,
// so that neither the literal nor an enclosing script element can be ended by the text.
std::string script_string_literal(std::string_view text);

// The offline page for a failed navigation: heading in the title and the h1, the error line
// in small print, and a script that goes to `retry_address` (replacing the offline page's
// history entry) on the button and every 10 s.
std::string render_offline_page(std::string_view heading, int web_error_status,
                                std::string_view retry_address);

// The texts the offline page is built from, owned by the navigation handler of one web view.
struct OfflinePageTexts {
  std::string heading;
  std::string retry_address;
};

// What one navigation-completed event of the main frame calls for: nothing when the
// navigation succeeded or was cancelled, otherwise the offline page to show in its place.
std::optional<std::string> offline_page_for_navigation(bool is_success, int web_error_status,
                                                       const OfflinePageTexts& texts);

}  // namespace tolve::page
