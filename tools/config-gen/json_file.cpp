/*
 * Reads JSON text and files with stricter rules than the library applies, fills in placeholders
 * and looks for unknown keys. Parser exceptions become error values here. The usual path is to
 * read a file, parse it, substitute, and then check the keys of its objects.
 */
#include "json_file.h"

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace config_gen {

tolve::Result<std::string> read_text_file(const std::filesystem::path& path) {
  // Binary mode leaves line ends alone; the icon and the front-end files are read through here
  // too, so the bytes must not change.
  std::ifstream in(path, std::ios::binary);
  if (!in) return tolve::error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return tolve::error("cannot read " + path.string());
  return out.str();
}

tolve::Result<Json> parse_json(std::string_view text, std::string_view where) {
  // One set of seen keys per open object; the parser reports keys in document order.
  std::vector<std::set<std::string>> open;
  std::string duplicate;
  // Opening an object pushes an empty set and closing it pops the set, so a key may recur in a
  // nested object but not within one. Returning true keeps the parsed value.
  auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second &&
            duplicate.empty()) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), check);
    // Tested once the whole text has parsed, so a syntax error is reported ahead of a duplicate
    // key.
    if (!duplicate.empty()) {
      return tolve::error(std::string(where) + ": duplicate key \"" + duplicate + "\"");
    }
    return value;
  } catch (const Json::exception& e) {
    return tolve::error(std::string(where) + ": " + e.what());
  }
}

tolve::Result<Json> read_json_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return tolve::Error{text.error()};
  return parse_json(*text, path.string());
}

namespace {

tolve::Result<std::string> fill(const std::string& text, const Substitutions& subs,
                                std::string_view where) {
  auto is_name_char = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos + 1;
    while (text[pos] == '@' && end < text.size() && is_name_char(text[end])) ++end;
    if (text[pos] != '@' || end == pos + 1 || end >= text.size() || text[end] != '@') {
      out += text[pos++];  // an '@' that opens no placeholder stays as it is ("128x128@2x.png")
      continue;
    }
    // In "v@VERSION@" pos is 1 and end is 9, so the name is the 7 characters from index 2 and
    // scanning goes on at 10.
    std::string name = text.substr(pos + 1, end - pos - 1);
    auto it = subs.find(name);
    if (it == subs.end()) {
      return tolve::error(std::string(where) + ": no value for placeholder @" + name + "@");
    }
    // Inserted text is not scanned again: a value that itself holds @X@ stays as it is.
    out += it->second;
    pos = end + 1;
  }
  return out;
}

}  // namespace

// Object keys keep their text. When a placeholder fails, strings before it are already replaced,
// so `value` is half done after an error.
tolve::Result<void> substitute(Json& value, const Substitutions& subs, std::string_view where) {
  if (value.is_string()) {
    auto filled = fill(value.get<std::string>(), subs, where);
    if (!filled) return tolve::Error{filled.error()};
    value = *filled;
  } else if (value.is_structured()) {
    for (auto& child : value) {
      auto r = substitute(child, subs, where);
      if (!r) return r;
    }
  }
  return tolve::success();
}

// Missing keys pass here; demanding them is left to whoever reads the fields.
tolve::Result<void> only_keys(const Json& object, std::initializer_list<std::string_view> allowed,
                              std::string_view where) {
  if (!object.is_object()) return tolve::error(std::string(where) + ": expected an object");
  for (const auto& item : object.items()) {
    bool known = false;
    for (auto k : allowed) known = known || k == item.key();
    if (!known) return tolve::error(std::string(where) + ": unknown key \"" + item.key() + "\"");
  }
  return tolve::success();
}

}  // namespace config_gen
