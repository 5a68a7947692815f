// The text of the initialization scripts that the shell gives its windows: a line or two naming
// values for the page, then the shell's page script.
#pragma once
#include <string>
#include <string_view>

namespace tolve::shell_core {

// `text` (UTF-8; an invalid sequence counts as U+FFFD) as a double-quoted script string literal
// whose value is `text`. A backslash and a double quote get a backslash before them; tab,
// carriage return and line feed are written \t, \r and \n; NUL is written \0, or \u{0} when an
// ASCII digit follows it (so that it cannot be read as an octal escape); every other control,
// every character that is not printable (format characters, surrogates, private use,
// unassigned code points, line and paragraph separators, spaces other than U+0020) and every
// grapheme extender (combining mark) is written \u{...} in lower-case hexadecimal without
// leading zeros. Everything else stands as itself, the apostrophe and non-ASCII letters
// included.
std::string string_literal(std::string_view text);

// The main window's script: "window.__VX_PANEL_URL=" + string_literal(start_address) + ";\n"
// + "window.__VX_BOOT_LANG=" + string_literal(boot_language) + ";\n" + page_script.
// `start_address` is the start address exactly as chosen at entry (never the hand-off address
// or the local page); `boot_language` is "fa", "en", "ar" or empty.
std::string main_window_script(std::string_view start_address, std::string_view boot_language,
                               std::string_view page_script);

// An extra window's script: "window.__VX_PANEL_URL=" + string_literal(panel_href) + ";\n" +
// page_script, where `panel_href` is the panel address as the URL parser serializes it
// (OpenWindowTarget::panel_href). There is no boot-language line.
std::string extra_window_script(std::string_view panel_href, std::string_view page_script);

}  // namespace tolve::shell_core
