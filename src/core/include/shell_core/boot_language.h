// The boot language: the language in which the user ran the product's Windows installer, as
// recorded under the current user's software registry, reduced to "fa", "en", "ar" or "".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolve::shell_core {

// The product identity from the built-in configuration that names the registry key.
struct ShellIdentity {
  std::string product_name;              // "Tolve-pellory"; empty when the configuration has none
  std::optional<std::string> publisher;  // absent in this build
  std::string identifier;                // "io.tolve.desktop.pellory"
};

// The keys to query, in order: "HKCU\Software\" + maker + "\" + product name, where the makers
// are the publisher (when present), then the identifier's second dot-separated piece (the text
// between its first and second ".", or from the first "." to the end when there is no second
// one; an identifier without "." gives none, one ending right after its first "." gives "").
std::vector<std::string> installer_language_keys(const ShellIdentity& identity);

// Reads the output of `reg query KEY /v "Installer Language"` (UTF-8, invalid sequences
// counting as U+FFFD): its last token (tokens are the runs between Unicode white space) as an
// unsigned 32-bit decimal number with an optional single leading "+". Nothing when there is no
// token or the token is no such number (a sign alone, "-", another character, an overflow).
std::optional<std::uint32_t> installer_language_value(std::string_view reg_output);

// "fa", "en" or "ar" for a Windows language identifier whose primary language (low 10 bits) is
// Persian, English or Arabic; "" for any other.
std::string boot_language_for(std::uint32_t language_id);

// The boot language. For each key of installer_language_keys in turn, runs the program `reg`
// (found on PATH) with "query", the key, "/v", "Installer Language" (no console window, no
// standard input, both output streams captured, waited for at most 2 s, exit code not looked
// at); the first key whose output holds a number decides (a number outside the table gives ""
// and stops the search). A key that cannot be queried, whose `reg` had to be ended after 2 s,
// or that gives no number moves on to the next; "" when none gives a number. Never fails and
// writes nothing. Blocks while `reg` runs: in the shell it runs in the start-up hook, on the
// event loop's thread, before the main window exists.
std::string read_boot_language(const ShellIdentity& identity);

}  // namespace tolve::shell_core
