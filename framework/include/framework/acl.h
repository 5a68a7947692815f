// The capability table and the access check that every IPC call passes before any handler.
//
// A table maps command keys ("my_command", "plugin:event|listen") to entries. An entry admits a
// call when its page context matches the calling frame (local page, or a remote origin that
// matches its origin pattern) and the calling window's label matches one of its window-label
// patterns, or the calling web view's label matches one of its web-view patterns. A call is
// admitted when one entry of its key matches; a key the table does not hold is refused.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolve/result.h"
#include "url/origin_pattern.h"
#include "url/url.h"

namespace tolve::framework {

// Where a call comes from, as the web engine reports it for the calling frame.
class CallerOrigin {
 public:
  // A frame of the application's own local page (served from the asset table).
  static CallerOrigin local() { return CallerOrigin(); }
  // A frame of a remote page; `origin` is the frame's origin as a URL ("https://a.example").
  static CallerOrigin remote(tolve::url::Url origin) { return CallerOrigin(std::move(origin)); }

  bool is_local() const { return !remote_; }
  // The remote origin; only valid when !is_local().
  const tolve::url::Url& remote_origin() const { return *remote_; }

 private:
  CallerOrigin() = default;
  explicit CallerOrigin(tolve::url::Url u) : remote_(std::move(u)) {}
  std::optional<tolve::url::Url> remote_;
};

// The page context of one entry, as written in the table: local, or a remote origin pattern.
struct PageContext {
  static PageContext local() { return PageContext{}; }
  static PageContext remote(std::string origin_pattern) {
    return PageContext{std::move(origin_pattern)};
  }
  std::optional<std::string> remote_pattern;  // empty for local
};

// One grant as written: context, window-label patterns, web-view-label patterns.
// Label patterns: `*` is any run of characters (the empty run included), everything else
// stands for itself, case-sensitive.
struct EntrySpec {
  PageContext context;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

// One compiled entry of the table.
class CapabilityEntry {
 public:
  // Compiles the origin pattern and checks the label patterns (an empty label pattern is an
  // error: labels are never empty).
  static tolve::Result<CapabilityEntry> compile(const EntrySpec& spec);

  bool matches(std::string_view window_label, std::string_view webview_label,
               const CallerOrigin& origin) const;

  bool is_local() const { return !origin_; }
  const tolve::url::OriginPattern* origin_pattern() const { return origin_ ? &*origin_ : nullptr; }
  const std::vector<std::string>& windows() const { return windows_; }
  const std::vector<std::string>& webviews() const { return webviews_; }

 private:
  CapabilityEntry() = default;
  std::optional<tolve::url::OriginPattern> origin_;
  std::vector<std::string> windows_;
  std::vector<std::string> webviews_;
};

// The table: command key -> entries, keys kept in byte order.
class CapabilityTable {
 public:
  // Compiles `spec` and appends it to the entries of `key`. A pattern that does not compile is
  // an error naming the key; the table is then unchanged.
  tolve::Result<void> allow(std::string key, const EntrySpec& spec);

  // The entries of `key`, or nullptr when the table does not hold it.
  const std::vector<CapabilityEntry>* find(std::string_view key) const;

  // Keys in byte order.
  const std::map<std::string, std::vector<CapabilityEntry>, std::less<>>& keys() const {
    return allowed_;
  }

 private:
  std::map<std::string, std::vector<CapabilityEntry>, std::less<>> allowed_;
};

// The entries that admitted a call (pointers into the table, which outlives every call).
using MatchedEntries = std::vector<const CapabilityEntry*>;

// The refusal text for `key`: "Command KEY not allowed by ACL".
std::string not_allowed_text(std::string_view key);

// The access check. Gives the matching entries, or the refusal text.
tolve::Result<MatchedEntries> check_access(const CapabilityTable& table, std::string_view key,
                                           std::string_view window_label,
                                           std::string_view webview_label,
                                           const CallerOrigin& origin);

}  // namespace tolve::framework
