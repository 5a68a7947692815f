// Self-update: the page hands the shell a new installer in base64 pieces; the shell writes it to
// the `tolve-update` folder of the temporary directory, starts it and then exits behind it.
//
// The three command bodies (update_begin, update_chunk, update_install) take the one update slot
// of the process. In the shell they run at once on the event-loop thread; the slot's lock still
// guards every access, so they may be called from any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "tolve/result.h"

namespace tolve::shell_core {

// The one installer download in progress.
struct UpdateDownload {
  std::filesystem::path path;  // temporary directory / tolve-update / cleaned file name
  std::uint64_t total = 0;     // size announced by the page; 0 when none was announced
  std::uint64_t received = 0;  // bytes appended so far
};

// The update slot: nothing or one UpdateDownload, behind one lock. Register one per process as
// managed state (the start-up hook does, before any window exists).
class UpdateSlot {
 public:
  using Body = std::function<tolve::Result<void>(std::optional<UpdateDownload>&)>;

  // Runs `body` with the record while holding the lock and gives its result. A broken slot
  // gives "state poisoned" without running `body`. An exception that escapes `body` breaks the
  // slot for good and is reported as "state poisoned".
  tolve::Result<void> with_record(const Body& body);

  bool poisoned() const;

 private:
  mutable std::mutex mutex_;
  std::optional<UpdateDownload> record_;
  bool poisoned_ = false;
};

// Cleans the page's "filename" to a plain file name inside the update folder: the text after its
// last "/" or "\", keeping only ASCII letters, digits, "-", "." and "_", without leading and
// trailing dots. "bad installer name" when that is empty, longer than 128 bytes, or a reserved
// Windows device name (CON, NUL, COM1, ... before the first dot); "unsupported installer kind"
// when its lower-case form ends with none of ".exe", ".msi", ".appimage", ".deb". The cleaned
// name keeps its case.
tolve::Result<std::string> clean_installer_name(std::string_view filename);

// Decodes base64 (standard alphabet): tab, line feed, carriage return and space are skipped,
// the first "=" ends the input, bits left over at the end are dropped, the length need not be a
// multiple of 4. Nothing when any other byte occurs before the first "=".
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view data);

// received / total * 100, rounded half away from zero, capped at 100; -1 when total is 0.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// The payload of the event `tolve://update-progress`.
struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;

  // {"received":..,"total":..,"percent":..} with the members in this order.
  nlohmann::ordered_json to_json() const;
  // The same, serialized without white space.
  std::string to_text() const;
};

inline constexpr std::string_view kUpdateProgressEvent = "tolve://update-progress";

// The folder of update files: the temporary directory (made absolute) joined with
// "tolve-update".
std::filesystem::path update_folder();

// Body of `tolve_update_begin`. Cleans `filename` (clean_installer_name; nothing is created when
// that fails), creates the update folder and an empty file for the cleaned name in it
// (truncating one that is there), and puts {path, total, 0} in the slot, replacing any record
// (the replaced download's file stays). Answers the file's full path as a JSON string.
// On POSIX systems the folder must be a directory owned by the user, not a symbolic link; the
// shell makes it private (mode 0700), since the temporary directory is shared with other users
// ("unsafe update folder" otherwise). The file is opened without following a symbolic link.
// Errors: "bad installer name", "unsupported installer kind", "unsafe update folder",
// "state poisoned" (the empty file then exists), the operating system's words.
tolve::Result<nlohmann::json> update_begin(UpdateSlot& slot, std::string_view filename,
                                           std::uint64_t total);

// What a successful chunk gives its caller.
struct UpdateChunk {
  nlohmann::json answer;    // the command's answer: `received` after the append, a JSON number
  UpdateProgress progress;  // to emit as kUpdateProgressEvent to every listener
};

// Body of `tolve_update_chunk`. Decodes `data` ("bad base64", slot untouched), then under the
// lock appends the bytes to the download's file (which is not created when missing) and adds
// their number to `received`. Errors: "bad base64", "state poisoned",
// "no download in progress", the operating system's words (then `received` is unchanged).
// The caller emits `progress` as kUpdateProgressEvent (the lock is released by then; a failed
// emit is ignored) and then answers `answer`.
tolve::Result<UpdateChunk> update_chunk(UpdateSlot& slot, std::string_view data);

// How the shell ends itself after handing over to an installer.
struct ExitRequester {
  // Asks the application's event loop to exit with exit code 0; false when the request cannot
  // be delivered (the loop is gone). Called on the deferred-exit thread.
  std::function<bool()> request_exit;
  // The framework's clean-up, run before the process ends itself with exit code 0 when
  // request_exit gives false. May be empty.
  std::function<void()> cleanup;
};

inline constexpr std::chrono::milliseconds kDeferredExitDelay{900};

// Starts a detached thread that sleeps `delay`, then calls request_exit; when that gives false,
// calls cleanup and ends the process with exit code 0. When the thread cannot be created the
// exit is requested at once on the calling thread (the installer is already running and waits
// for the shell to go).
void start_deferred_exit(ExitRequester exit, std::chrono::milliseconds delay = kDeferredExitDelay);

// How an installer file is started (a function of its ending, on every system):
//   ".exe", ".msi": `cmd` with "/C", "start", "", PATH, "/S", "/UPDATE", "/R", no console window;
//   ".appimage":    the file itself, without arguments, after giving its owner execute
//                   permission (make_executable);
//   anything else:  `xdg-open` PATH.
// Standard input inherited, standard output and error to the null device. The file name part of
// PATH holds only ASCII letters, digits, "-", "." and "_" (clean_installer_name); on Windows the
// process layer builds cmd's command line (tolve::platform::windows_command_line), which puts every
// argument holding one of cmd's special characters in quotation marks and refuses one holding
// %, ! or a quotation mark, so that no name of the temporary directory can add a command.
struct InstallerLaunch {
  tolve::platform::ProcessSpec spec;
  bool make_executable = false;
};
InstallerLaunch plan_installer_launch(const std::filesystem::path& file);

// Body of `tolve_update_install`. Copies the record under the lock (never changes it); then
// "incomplete download" when the file's length cannot be read, is 0 or differs from `received`;
// "size mismatch" when `total` is not 0 and differs from `received`; otherwise starts the
// installer (plan_installer_launch) without waiting for it ("Failed to start installer: {}"
// with the reason when that fails, and the shell goes on), then start_deferred_exit(exit) and
// answers the file's full path as a JSON string. Other errors: "state poisoned",
// "no download in progress".
tolve::Result<nlohmann::json> update_install(UpdateSlot& slot, ExitRequester exit);

// A path as UTF-8 text; what is not valid Unicode becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tolve::shell_core
