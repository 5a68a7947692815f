// Look-ups in the generated, byte-ordered lists.
#include <algorithm>

#include "app_config/app_config.h"

namespace tolve::app_config {

namespace {

template <typename T, typename Key>
const T* find_by(std::span<const T> list, std::string_view wanted, Key key) {
  auto it = std::lower_bound(list.begin(), list.end(), wanted,
                             [&](const T& item, std::string_view w) { return key(item) < w; });
  return it != list.end() && key(*it) == wanted ? &*it : nullptr;
}

}  // namespace

const Asset* find_asset(std::string_view path) {
  return find_by(get().assets, path, [](const Asset& a) { return a.path; });
}

const Manifest* find_manifest(std::string_view key) {
  return find_by(get().manifests, key, [](const Manifest& m) { return m.key; });
}

const CommandGrant* find_allowed(std::string_view key) {
  return find_by(get().capabilities.allowed, key, [](const CommandGrant& g) { return g.key; });
}

}  // namespace tolve::app_config
