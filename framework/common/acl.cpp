#include "framework/acl.h"

namespace tolve::framework {

tolve::Result<CapabilityEntry> CapabilityEntry::compile(const EntrySpec& spec) {
  CapabilityEntry e;
  if (spec.context.remote_pattern) {
    auto p = tolve::url::OriginPattern::compile(*spec.context.remote_pattern);
    if (!p.ok())
      return tolve::error("origin pattern `" + *spec.context.remote_pattern +
                          "` does not compile: " + p.error());
    e.origin_.emplace(std::move(p.value()));
  }
  for (const auto* list : {&spec.windows, &spec.webviews}) {
    for (const auto& pattern : *list)
      if (pattern.empty()) return tolve::error("empty label pattern");
  }
  e.windows_ = spec.windows;
  e.webviews_ = spec.webviews;
  return e;
}

bool CapabilityEntry::matches(std::string_view window_label, std::string_view webview_label,
                              const CallerOrigin& origin) const {
  if (origin.is_local() != is_local()) return false;
  if (!origin.is_local() && !origin_->matches(origin.remote_origin())) return false;
  for (const auto& p : windows_)
    if (tolve::url::glob_match(p, window_label)) return true;
  for (const auto& p : webviews_)
    if (tolve::url::glob_match(p, webview_label)) return true;
  return false;
}

tolve::Result<void> CapabilityTable::allow(std::string key, const EntrySpec& spec) {
  auto entry = CapabilityEntry::compile(spec);
  if (!entry.ok()) return tolve::error("capability `" + key + "`: " + entry.error());
  allowed_[std::move(key)].push_back(std::move(entry.value()));
  return tolve::success();
}

const std::vector<CapabilityEntry>* CapabilityTable::find(std::string_view key) const {
  auto it = allowed_.find(key);
  return it == allowed_.end() ? nullptr : &it->second;
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

tolve::Result<MatchedEntries> check_access(const CapabilityTable& table, std::string_view key,
                                           std::string_view window_label,
                                           std::string_view webview_label,
                                           const CallerOrigin& origin) {
  const auto* entries = table.find(key);
  if (!entries) return tolve::error(not_allowed_text(key));
  MatchedEntries matched;
  for (const auto& e : *entries)
    if (e.matches(window_label, webview_label, origin)) matched.push_back(&e);
  if (matched.empty()) return tolve::error(not_allowed_text(key));
  return matched;
}

}  // namespace tolve::framework
