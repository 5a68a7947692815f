// Fuzzes the installer-name cleaner: whatever the page sends, an accepted name is one plain
// file name inside the update folder with an accepted ending.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell_core/update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto name = tolve::shell_core::clean_installer_name(input);
  if (!name) {
    if (name.error() != "bad installer name" && name.error() != "unsupported installer kind") {
      std::abort();
    }
    return 0;
  }
  const std::string& n = *name;
  if (n.empty() || n.size() > 128 || n.front() == '.' || n.back() == '.') std::abort();
  for (const char ch : n) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_';
    if (!ok) std::abort();
  }
  std::string lower = n;
  for (char& ch : lower) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
  const auto ends = [&lower](std::string_view e) {
    return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
  };
  if (!ends(".exe") && !ends(".msi") && !ends(".appimage") && !ends(".deb")) std::abort();
  // The path stays one component below the folder.
  const auto folder = std::filesystem::path("/tmp/tolve-update");
  const auto path = (folder / n).lexically_normal();
  if (path.parent_path() != folder || path.filename() != n) std::abort();
  return 0;
}
