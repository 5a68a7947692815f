#include "shell_core/update.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <stdio.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/path.h"
#include "platform/system.h"
#include "tolve/text.h"

namespace fs = std::filesystem;

namespace tolve::shell_core {
namespace {

constexpr std::size_t kMaxInstallerName = 128;

tolve::Error errno_error(int code) { return tolve::error(std::generic_category().message(code)); }

// Names that Windows takes for devices whatever their extension ("nul.exe" is the null device).
bool is_windows_device_name(std::string_view name) {
  const std::string stem = ascii::lower(name.substr(0, name.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

#ifndef _WIN32
// The update folder lives in the temporary directory, which other users can write to: the
// shell only uses a folder that is its user's own, is no symbolic link and that nobody else can
// write into, so that nobody can swap the installer between its download and its start.
tolve::Result<void> make_folder_private(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno_error(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return tolve::error("unsafe update folder");
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno_error(errno);
  return tolve::success();
}
#endif

tolve::Result<void> create_empty_file(const fs::path& path) {
#ifdef _WIN32
  std::FILE* f = ::_wfopen(path.c_str(), L"wb");
  if (f == nullptr) return errno_error(errno);
  if (std::fclose(f) != 0) return errno_error(errno);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno_error(errno);
  if (::close(fd) != 0) return errno_error(errno);
#endif
  return tolve::success();
}

tolve::Result<void> append_to_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
#ifdef _WIN32
  std::FILE* f = ::_wfopen(path.c_str(), L"r+b");
  if (f == nullptr) return errno_error(errno);
  bool ok = std::fseek(f, 0, SEEK_END) == 0 &&
            std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int code = errno;
  if (std::fclose(f) != 0 && ok) return errno_error(errno);
  if (!ok) return errno_error(code);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return errno_error(code);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return errno_error(errno);
#endif
  return tolve::success();
}

void end_shell(const ExitRequester& exit) {
  try {
    if (exit.request_exit && exit.request_exit()) return;
    if (exit.cleanup) exit.cleanup();
  } catch (...) {
    // The process ends below either way.
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

tolve::Result<void> UpdateSlot::with_record(const Body& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (poisoned_) return tolve::error("state poisoned");
  try {
    return body(record_);
  } catch (...) {
    poisoned_ = true;
    return tolve::error("state poisoned");
  }
}

bool UpdateSlot::poisoned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return poisoned_;
}

tolve::Result<std::string> clean_installer_name(std::string_view filename) {
  if (const auto cut = filename.find_last_of("/\\"); cut != std::string_view::npos) {
    filename.remove_prefix(cut + 1);
  }
  std::string name;
  for (const char ch : filename) {
    const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_';
    if (keep) name += ch;
  }
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return tolve::error("bad installer name");
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > kMaxInstallerName || is_windows_device_name(name)) {
    return tolve::error("bad installer name");
  }
  const std::string lower = ascii::lower(name);
  for (const std::string_view ending : {".exe", ".msi", ".appimage", ".deb"}) {
    if (lower.ends_with(ending)) return name;
  }
  return tolve::error("unsupported installer kind");
}

namespace {

// What each byte means to the decoder: a symbol's value (0..63), or one of these.
constexpr std::uint8_t kSkip = 0x40;  // tab, line feed, carriage return, space
constexpr std::uint8_t kEnd = 0x41;   // "=": the end of the input
constexpr std::uint8_t kBad = 0x42;   // anything else
static_assert((kSkip & kEnd & kBad & 0x40) != 0, "every non-symbol has bit 6 set");

constexpr std::array<std::uint8_t, 256> base64_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  for (const char c : {'\t', '\n', '\r', ' '}) t[static_cast<unsigned char>(c)] = kSkip;
  t[static_cast<unsigned char>('=')] = kEnd;
  return t;
}
constexpr std::array<std::uint8_t, 256> kBase64 = base64_table();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view data) {
  // At most 3 bytes per 4 symbols; the buffer is cut to what was written at the end.
  std::vector<std::uint8_t> out(data.size() / 4 * 3 + 3);
  std::uint8_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const auto* const end = p + data.size();
  std::uint32_t bits = 0;  // waiting bits, at the low end
  int count = 0;           // how many bits are waiting (always below 8 between symbols)
  while (p < end) {
    // Four symbols in a row with nothing waiting: three whole bytes.
    if (count == 0 && end - p >= 4) {
      const std::uint32_t a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
      if (((a | b | c | d) & 0x40) == 0) {
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
        o += 3;
        p += 4;
        continue;
      }
    }
    const std::uint8_t v = kBase64[*p++];
    if (v < 64) {
      bits = (bits << 6) | v;
      count += 6;
      if (count >= 8) {
        count -= 8;
        *o++ = static_cast<std::uint8_t>(bits >> count);
        bits &= (1u << count) - 1;
      }
    } else if (v == kSkip) {
      continue;
    } else if (v == kEnd) {
      break;
    } else {
      return std::nullopt;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double value = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  if (std::isnan(value)) return 0;
  if (value > 100.0) value = 100.0;
  return static_cast<std::int32_t>(value);
}

nlohmann::ordered_json UpdateProgress::to_json() const {
  nlohmann::ordered_json j;
  j["received"] = received;
  j["total"] = total;
  j["percent"] = percent;
  return j;
}

std::string UpdateProgress::to_text() const { return to_json().dump(); }

std::string path_text(const fs::path& path) {
#ifdef _WIN32
  // UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
  const std::wstring& w = path.native();
  std::string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = static_cast<char16_t>(w[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = utf8::kReplacement;
    }
    utf8::append(out, c);
  }
  return out;
#else
  return utf8::sanitize(path.native());
#endif
}

fs::path update_folder() {
  // The temporary directory is UTF-8 text; a plain std::string would be read in the ANSI code
  // page on Windows and garble a non-ASCII user name.
  fs::path temp = tolve::platform::utf8_path(tolve::platform::temp_directory());
  std::error_code ec;
  fs::path absolute = fs::absolute(temp, ec);
  return (ec ? temp : absolute) / "tolve-update";
}

tolve::Result<nlohmann::json> update_begin(UpdateSlot& slot, std::string_view filename,
                                           std::uint64_t total) {
  auto name = clean_installer_name(filename);
  if (!name) return tolve::error(name.error());

  const fs::path folder = update_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return tolve::error(ec.message());
#ifndef _WIN32
  if (auto made = make_folder_private(folder); !made) return tolve::error(made.error());
#endif
  const fs::path path = folder / *name;
  if (auto created = create_empty_file(path); !created) return tolve::error(created.error());

  auto stored = slot.with_record([&](std::optional<UpdateDownload>& record) -> tolve::Result<void> {
    record = UpdateDownload{path, total, 0};
    return tolve::success();
  });
  if (!stored) return tolve::error(stored.error());
  return nlohmann::json(path_text(path));
}

tolve::Result<UpdateChunk> update_chunk(UpdateSlot& slot, std::string_view data) {
  const auto bytes = decode_base64(data);
  if (!bytes) return tolve::error("bad base64");

  UpdateProgress progress;
  auto appended = slot.with_record([&](std::optional<UpdateDownload>& record) -> tolve::Result<void> {
    if (!record) return tolve::error("no download in progress");
    if (auto written = append_to_file(record->path, *bytes); !written) return written;
    record->received += bytes->size();
    progress.received = record->received;
    progress.total = record->total;
    return tolve::success();
  });
  if (!appended) return tolve::error(appended.error());
  progress.percent = update_percent(progress.received, progress.total);
  return UpdateChunk{nlohmann::json(progress.received), progress};
}

InstallerLaunch plan_installer_launch(const fs::path& file) {
  const std::string path = path_text(file);
  const std::string name = ascii::lower(path_text(file.filename()));
  InstallerLaunch launch;
  tolve::platform::ProcessSpec& spec = launch.spec;
  spec.in = tolve::platform::Stdio::Inherit;
  spec.out = tolve::platform::Stdio::Null;
  spec.err = tolve::platform::Stdio::Null;
  if (name.ends_with(".exe") || name.ends_with(".msi")) {
    spec.program = "cmd";
    spec.args = {"/C", "start", "", path, "/S", "/UPDATE", "/R"};
    spec.no_window = true;
  } else if (name.ends_with(".appimage")) {
    spec.program = path;
    launch.make_executable = true;
  } else {
    spec.program = "xdg-open";
    spec.args = {path};
  }
  return launch;
}

void start_deferred_exit(ExitRequester exit, std::chrono::milliseconds delay) {
  try {
    std::thread([exit, delay] {
      std::this_thread::sleep_for(delay);
      end_shell(exit);
    }).detach();
  } catch (const std::system_error&) {
    end_shell(exit);
  }
}

tolve::Result<nlohmann::json> update_install(UpdateSlot& slot, ExitRequester exit) {
  UpdateDownload download;
  auto copied = slot.with_record([&](std::optional<UpdateDownload>& record) -> tolve::Result<void> {
    if (!record) return tolve::error("no download in progress");
    download = *record;
    return tolve::success();
  });
  if (!copied) return tolve::error(copied.error());

  std::error_code ec;
  const std::uintmax_t length = fs::file_size(download.path, ec);
  if (ec || length == 0 || length != download.received) return tolve::error("incomplete download");
  if (download.total != 0 && download.total != download.received) {
    return tolve::error("size mismatch");
  }

  const InstallerLaunch launch = plan_installer_launch(download.path);
  if (launch.make_executable) {
    // The file was created as plain data; an AppImage only starts when it may be executed.
    fs::permissions(download.path, fs::perms::owner_exec, fs::perm_options::add, ec);
    if (ec) return tolve::error("Failed to start installer: " + ec.message());
  }
  if (auto started = tolve::platform::start_detached(launch.spec); !started) {
    return tolve::error("Failed to start installer: " + started.error());
  }
  start_deferred_exit(std::move(exit));
  return nlohmann::json(path_text(download.path));
}

}  // namespace tolve::shell_core
