#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/win32_text.h"

namespace tolve::platform {
namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  HANDLE* out() {
    reset();
    return &h_;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

using Clock = std::chrono::steady_clock;
// When a bounded run gives up; none: it waits as long as the child runs.
using Deadline = std::optional<Clock::time_point>;

tolve::Error last_error() { return tolve::error(win32::last_error_text()); }

// What WaitForSingleObject takes: INFINITE without a deadline, else the milliseconds left,
// rounded up (0 once it has passed).
DWORD wait_timeout(const Deadline& deadline) {
  if (!deadline) return INFINITE;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

struct Child {
  Handle process;
  Handle out;  // read ends of the pipes, when asked for
  Handle err;
};

// The handle that the child gets for one standard stream; `read_end` receives our end of a pipe.
tolve::Result<Handle> child_stream(Stdio mode, DWORD std_id, Handle* read_end) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  switch (mode) {
    case Stdio::Null: {
      bool input = std_id == STD_INPUT_HANDLE;
      Handle h(CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                           nullptr));
      if (h.get() == nullptr) return last_error();
      return h;
    }
    case Stdio::Pipe: {
      Handle write_end;
      if (!CreatePipe(read_end->out(), write_end.out(), &inheritable, 0)) return last_error();
      SetHandleInformation(read_end->get(), HANDLE_FLAG_INHERIT, 0);
      return write_end;
    }
    case Stdio::Inherit:
      break;
  }
  // Our own stream, as an inheritable copy; none when we have none (a program without console).
  HANDLE own = GetStdHandle(std_id);
  Handle copy;
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), copy.out(), 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    copy.reset();
  return copy;
}

tolve::Result<Child> spawn(const ProcessSpec& spec, bool detached) {
  if (spec.in == Stdio::Pipe) return tolve::error("standard input cannot be a pipe");
  if (detached && (spec.out == Stdio::Pipe || spec.err == Stdio::Pipe))
    return tolve::error("a detached child cannot have pipes");

  auto line = windows_command_line(spec.program, spec.args);
  if (!line) return tolve::error(line.error());
  auto wide = win32::to_utf16_exact(*line);
  if (!wide) return tolve::error(wide.error());
  std::vector<wchar_t> command(wide->begin(), wide->end());
  command.push_back(L'\0');  // CreateProcessW may write into the buffer

  Child child;
  auto in = child_stream(spec.in, STD_INPUT_HANDLE, nullptr);
  if (!in) return tolve::error(in.error());
  auto out = child_stream(spec.out, STD_OUTPUT_HANDLE, &child.out);
  if (!out) return tolve::error(out.error());
  auto err = child_stream(spec.err, STD_ERROR_HANDLE, &child.err);
  if (!err) return tolve::error(err.error());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in->get();
  si.StartupInfo.hStdOutput = out->get();
  si.StartupInfo.hStdError = err->get();

  // The child inherits these three handles and nothing else, so that a pipe of another child
  // started at the same time by another thread never stays open in this one.
  std::vector<HANDLE> inherit;
  for (HANDLE h : {in->get(), out->get(), err->get()})
    if (h != nullptr && std::find(inherit.begin(), inherit.end(), h) == inherit.end()) inherit.push_back(h);
  std::vector<char> attr_storage;
  DWORD flags = spec.no_window ? CREATE_NO_WINDOW : 0;
  if (!inherit.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attr_storage.resize(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_error();
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                   inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
      auto e = last_error();
      DeleteProcThreadAttributeList(list);
      return e;
    }
    si.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE,
                           flags, nullptr, nullptr, &si.StartupInfo, &pi);
  DWORD code = GetLastError();
  if (si.lpAttributeList != nullptr) DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!ok) return tolve::error(win32::error_text(code));
  CloseHandle(pi.hThread);
  child.process.reset(pi.hProcess);
  return child;  // the child's ends of the streams are closed here, ours stay open
}

void read_all(const Handle& pipe, std::string& text) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(pipe.get(), buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
}

// Takes turns reading whatever is waiting in either pipe until both have ended. Gives false
// when `deadline` came first.
bool take_turns(Child& child, std::string& out, std::string& err, const Deadline& deadline) {
  bool open[2] = {child.out.get() != nullptr, child.err.get() != nullptr};
  Handle* pipes[2] = {&child.out, &child.err};
  std::string* texts[2] = {&out, &err};
  char buf[65536];
  while (open[0] || open[1]) {
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      if (!open[i]) continue;
      DWORD waiting = 0;
      if (!PeekNamedPipe(pipes[i]->get(), nullptr, 0, nullptr, &waiting, nullptr)) {
        open[i] = false;  // the child closed its end
        continue;
      }
      DWORD got = 0;
      if (waiting > 0 && ReadFile(pipes[i]->get(), buf, std::min<DWORD>(waiting, sizeof buf), &got, nullptr)) {
        texts[i]->append(buf, got);
        any = true;
      }
    }
    if (any) continue;
    if (wait_timeout(deadline) == 0) return false;
    Sleep(1);
  }
  return true;
}

// Reads both pipes at the same time until both have ended, so that a child that fills one of
// them never blocks while we wait on the other: standard error on a thread of its own. A
// bounded run takes turns instead, since a blocked read could not be given up at the
// deadline. Gives false when `deadline` came first.
bool drain(Child& child, std::string& out, std::string& err, const Deadline& deadline) {
  if (deadline) return take_turns(child, out, err, deadline);
  if (child.out.get() == nullptr || child.err.get() == nullptr) {
    if (child.out.get() != nullptr) read_all(child.out, out);
    if (child.err.get() != nullptr) read_all(child.err, err);
    return true;
  }
  try {
    std::thread reader([&] { read_all(child.err, err); });
    read_all(child.out, out);
    reader.join();
    return true;
  } catch (const std::system_error&) {
    // No thread to be had: take turns.
  }
  return take_turns(child, out, err, std::nullopt);
}

tolve::Result<Finished> run_until(const ProcessSpec& spec, const Deadline& deadline) {
  auto child = spawn(spec, false);
  if (!child) return tolve::error(child.error());
  Finished done;
  const bool drained = drain(*child, done.out, done.err, deadline);
  if (!drained || WaitForSingleObject(child->process.get(), wait_timeout(deadline)) == WAIT_TIMEOUT) {
    TerminateProcess(child->process.get(), 1);
    return tolve::error(kNotEndedInTime);
  }
  DWORD code = 0;
  // Windows has no "ended by a signal": every child has an exit code (an unhandled exception's
  // code comes out negative).
  done.exit_code = GetExitCodeProcess(child->process.get(), &code) ? static_cast<int>(code) : -1;
  return done;
}

}  // namespace

tolve::Result<Finished> run(const ProcessSpec& spec) { return run_until(spec, std::nullopt); }

tolve::Result<Finished> run(const ProcessSpec& spec, std::chrono::milliseconds limit) {
  return run_until(spec, Clock::now() + limit);
}

tolve::Result<void> start_detached(const ProcessSpec& spec) {
  auto child = spawn(spec, true);
  if (!child) return tolve::error(child.error());
  return tolve::success();  // the process handle is released here; Windows needs no reaping
}

}  // namespace tolve::platform
