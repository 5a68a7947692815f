// The "path" command set: POSIX path text and the XDG base directories.
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "framework/sets.h"
#include "set_util.h"

namespace tolve::framework {
namespace paths {

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The views point into `path`, which must
// outlive them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Folds "." and ".." of `path`'s segments; an absolute path cannot climb above "/".
std::string fold(std::string_view path, bool absolute) {
  std::vector<std::string_view> kept;
  for (auto s : segments(path)) {
    if (s == ".") continue;
    if (s == "..") {
      // A ".." removes the name before it, but not an earlier ".." that was kept. Relative
      // "a/../../b" gives "../b"; the absolute form drops the extra ".." and gives "b". The result
      // has no leading slash, so callers add it.
      if (!kept.empty() && kept.back() != "..") kept.pop_back();
      else if (!absolute) kept.push_back(s);
      continue;
    }
    kept.push_back(s);
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  return out;
}

std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

// Keeps a trailing slash, unlike resolve(): "/a//b/../c/" gives "/a/c/". A relative path that
// folds to nothing becomes ".", so "a/.." gives "." and "./" stays "./".
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = is_absolute(path);
  bool trailing = path.back() == '/';
  std::string body = fold(path, absolute);
  if (body.empty() && !absolute) body = ".";
  if (trailing && !body.empty()) body += '/';
  return absolute ? "/" + body : body;
}

// An absolute part does not restart the path here, as it does in resolve(): "/a" and "/b" give
// "/a/b". Empty parts are skipped, and with nothing left the result is ".".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string resolved;
  bool absolute = false;
  // Works from the last part backwards and stops at the first absolute one, so "/a", "b", "/c",
  // "d" give "/c/d" and the earlier parts are ignored.
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = is_absolute(*it);
  }
  // With no absolute part, the path hangs from `cwd`, or from the process's working directory when
  // `cwd` is empty, or from "/" if even that cannot be read.
  if (!absolute) {
    std::string base = cwd;
    if (base.empty()) {
      std::array<char, PATH_MAX> buf{};
      base = ::getcwd(buf.data(), buf.size()) ? buf.data() : "/";
    }
    resolved = resolved.empty() ? base : base + "/" + resolved;
  }
  // Folding as absolute drops any ".." above the root and any trailing slash; the leading slash is
  // put back below.
  std::string body = fold(resolved, true);
  return "/" + body;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view p = strip_trailing_slashes(path);
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // For a slash at 0 one character is kept, so "/a" gives "/". The second strip handles doubled
  // slashes: "a//b" is first cut to "a/" and then becomes "a".
  p = strip_trailing_slashes(p.substr(0, slash == 0 ? 1 : slash));
  return std::string(p);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string_view p = strip_trailing_slashes(path);
  if (p == "/") return "";
  auto slash = p.rfind('/');
  std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // The name must be longer than the extension, so ".txt" with ext ".txt" stays whole, while
  // "a.txt" gives "a".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext))
    base.remove_suffix(ext.size());
  return std::string(base);
}

std::string extname(std::string_view path) {
  std::string base = basename(path);
  // Leading dots do not start an extension. In ".bashrc" the last dot lies before the first other
  // character, giving "", while ".a.txt" gives ".txt". A name made only of dots has none.
  std::size_t start = base.find_first_not_of('.');
  if (start == std::string::npos) return "";
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot < start) return "";
  return base.substr(dot);
}

}  // namespace paths

// ---- base directories

namespace {

std::optional<std::string> getenv_lookup(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// An XDG variable's value when it is set to an absolute path.
std::optional<std::string> absolute_var(const EnvLookup& env, const std::string& name) {
  auto v = env(name);
  // A relative value is treated as if the variable were not set, so callers go on to their
  // fallback.
  if (!v || !paths::is_absolute(*v)) return std::nullopt;
  return paths::normalize(*v);
}

// normalize() keeps a trailing slash, so it is taken off here before callers append "/..." to the
// folder. "/" itself stays.
std::string strip_slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

tolve::Result<std::string> home_dir(const EnvLookup& env) {
  if (auto h = absolute_var(env, "HOME")) return strip_slash(*h);
  return tolve::error("the home directory is not known ($HOME is not set)");
}

// A user folder from config/user-dirs.dirs: lines such as XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<std::string> user_dir(const std::string& config, const std::string& home,
                                    const std::string& key) {
  // A file that cannot be opened gives no lines, so the result is empty and the caller uses its
  // default folder.
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  // Reading goes on after a match, so the last usable line for the key wins.
  std::optional<std::string> found;
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // Comparing with the "=" included keeps a longer key that merely begins with `key` from
    // matching. Comment lines fail here too.
    if (l.substr(0, key.size() + 1) != key + "=") continue;
    l.remove_prefix(key.size() + 1);
    if (l.size() < 2 || l.front() != '"') continue;
    auto close = l.find('"', 1);
    if (close == std::string_view::npos) continue;
    // The value is the text between the first two quotes, and the rest of the line is ignored.
    // With home /home/u, "$HOME/Downloads" gives /home/u/Downloads; a value that is neither under
    // $HOME nor absolute is skipped.
    std::string_view value = l.substr(1, close - 1);
    std::string path;
    if (value.substr(0, 5) == "$HOME") path = home + std::string(value.substr(5));
    else if (paths::is_absolute(value)) path = std::string(value);
    else continue;
    found = strip_slash(paths::normalize(path));
  }
  return found;
}

std::string program_folder() {
  std::array<char, PATH_MAX> buf{};
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // Falls back to "/" when the link cannot be read, so the "resource" directory has no error case.
  if (n <= 0) return "/";
  return paths::dirname(std::string_view(buf.data(), std::size_t(n)));
}

}  // namespace

tolve::Result<std::string> base_directory(std::string_view name, const std::string& identifier,
                                          const EnvLookup& env_in) {
  // An empty lookup means the real process environment; passing another one lets a caller supply
  // the variables itself.
  EnvLookup env = env_in ? env_in : EnvLookup(getenv_lookup);
  auto under_home = [&](const char* var, const char* fallback) -> tolve::Result<std::string> {
    // The variable wins over the home folder, which is consulted only afterwards, so a set XDG
    // variable works even without HOME.
    if (auto v = absolute_var(env, var)) return strip_slash(*v);
    auto home = home_dir(env);
    if (!home.ok()) return home;
    return home.value() + fallback;
  };
  if (name == "home") return home_dir(env);
  if (name == "cache") return under_home("XDG_CACHE_HOME", "/.cache");
  if (name == "config") return under_home("XDG_CONFIG_HOME", "/.config");
  if (name == "data" || name == "local_data") return under_home("XDG_DATA_HOME", "/.local/share");
  if (name == "executable") return under_home("XDG_BIN_HOME", "/.local/bin");
  if (name == "font") {
    auto d = under_home("XDG_DATA_HOME", "/.local/share");
    if (!d.ok()) return d;
    return d.value() + "/fonts";
  }
  if (name == "runtime") {
    // Has no fallback under the home folder, unlike the directories above: without the variable
    // the answer is an error.
    if (auto v = absolute_var(env, "XDG_RUNTIME_DIR")) return strip_slash(*v);
    return tolve::error("the runtime directory is not known ($XDG_RUNTIME_DIR is not set)");
  }
  if (name == "temp") {
    if (auto v = absolute_var(env, "TMPDIR")) return strip_slash(*v);
    return std::string("/tmp");
  }
  if (name == "resource") return program_folder();
  static const std::map<std::string_view, std::pair<const char*, const char*>> kUserDirs = {
      {"audio", {"XDG_MUSIC_DIR", "/Music"}},
      {"desktop", {"XDG_DESKTOP_DIR", "/Desktop"}},
      {"document", {"XDG_DOCUMENTS_DIR", "/Documents"}},
      {"download", {"XDG_DOWNLOAD_DIR", "/Downloads"}},
      {"picture", {"XDG_PICTURES_DIR", "/Pictures"}},
      {"public", {"XDG_PUBLICSHARE_DIR", "/Public"}},
      {"template", {"XDG_TEMPLATES_DIR", "/Templates"}},
      {"video", {"XDG_VIDEOS_DIR", "/Videos"}},
  };
  if (auto it = kUserDirs.find(name); it != kUserDirs.end()) {
    // The home folder is needed for both the "$HOME" values and the default, so its absence is an
    // error even if user-dirs.dirs would name an absolute path.
    auto home = home_dir(env);
    if (!home.ok()) return home;
    auto config = under_home("XDG_CONFIG_HOME", "/.config");
    if (!config.ok()) return config;
    if (auto d = user_dir(config.value(), home.value(), it->second.first)) return *d;
    return home.value() + it->second.second;
  }
  static const std::map<std::string_view, std::string_view> kAppDirs = {
      {"app_config", "config"}, {"app_data", "data"}, {"app_local_data", "local_data"},
      {"app_cache", "cache"}, {"app_log", "data"}};
  if (auto it = kAppDirs.find(name); it != kAppDirs.end()) {
    // The identifier becomes a single folder name, so one that is empty, holds a slash or is "."
    // or ".." would name some other folder.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." ||
        identifier == "..")
      return tolve::error("the application has no identifier to name its folders");
    // Calls itself with a plain name from the table, so the recursion is one level deep. The
    // chosen `env` is passed on, so both levels see the same variables.
    auto base = base_directory(it->second, identifier, env);
    if (!base.ok()) return base;
    // With XDG_DATA_HOME unset, home /home/u and identifier "demo", "app_data" gives
    // /home/u/.local/share/demo and "app_log" gives the same with "/logs" added.
    std::string dir = base.value() + "/" + identifier;
    if (name == "app_log") dir += "/logs";
    return dir;
  }
  return tolve::error("unknown directory `" + std::string(name) + "`");
}

// ---- the set

CommandSet path_command_set() {
  return [](Invoke call) -> bool {
    auto cmd = sets::command_of(call, "path");
    if (!cmd) return false;
    // Both helpers hold `call` by reference and run before the handler returns, so the call must
    // not be moved while they are in use.
    auto str = [&](std::string_view key) { return call.arg<std::string>(key); };
    auto list = [&](std::string_view key) -> tolve::Result<std::vector<std::string>> {
      auto v = call.arg<Json>(key);
      if (!v.ok()) return tolve::error(v.error());
      return sets::string_list(call.command(), key, v.value());
    };
    if (*cmd == "basename") {
      auto p = str("path");
      if (!p.ok()) return sets::fail(call, p);
      auto ext = call.opt<std::string>("ext");
      if (!ext.ok()) return sets::fail(call, ext);
      call.resolve(paths::basename(p.value(), ext.value().value_or("")));
      return true;
    }
    if (*cmd == "dirname" || *cmd == "extname" || *cmd == "is_absolute" || *cmd == "normalize") {
      auto p = str("path");
      if (!p.ok()) return sets::fail(call, p);
      if (*cmd == "dirname") call.resolve(paths::dirname(p.value()));
      else if (*cmd == "extname") call.resolve(paths::extname(p.value()));
      else if (*cmd == "is_absolute") call.resolve(paths::is_absolute(p.value()));
      else call.resolve(paths::normalize(p.value()));
      return true;
    }
    if (*cmd == "join" || *cmd == "resolve") {
      auto parts = list("paths");
      if (!parts.ok()) return sets::fail(call, parts);
      // No `cwd` is passed to resolve(), so this form leaves its default in force, while join()
      // does not look at the working directory at all.
      call.resolve(*cmd == "join" ? paths::join(parts.value()) : paths::resolve(parts.value()));
      return true;
    }
    if (*cmd == "resolve_directory") {
      auto dir = str("directory");
      if (!dir.ok()) return sets::fail(call, dir);
      auto sub = call.opt<std::string>("path");
      if (!sub.ok()) return sets::fail(call, sub);
      auto base = base_directory(dir.value(), call.app().context().identifier());
      if (!base.ok()) return sets::fail(call, base);
      // A missing or empty `path` gives the folder itself. Otherwise the rules of resolve() apply:
      // "a/../b" under /home/u/.config gives /home/u/.config/b, and an absolute path replaces the
      // base. This is text work; it does not check that the result exists.
      if (!sub.value() || sub.value()->empty()) call.resolve(base.value());
      else call.resolve(paths::resolve({base.value(), *sub.value()}));
      return true;
    }
    return false;
  };
}

}  // namespace tolve::framework
