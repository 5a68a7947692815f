// Child processes: behaviour that the POSIX and the Windows implementations share.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#endif

using namespace tolve::platform;
using namespace platform_test;
using namespace std::chrono_literals;

namespace {

// The system's own text for "no such program".
std::string not_found_text() {
#ifdef _WIN32
  return tolve::platform::win32::error_text(ERROR_FILE_NOT_FOUND);
#else
  return std::strerror(ENOENT);
#endif
}

// The child writes each argument as a line of hex, so a newline inside an argument cannot be taken
// for the end of a line. An empty argument comes back as a blank line, which keeps {""} apart from
// {}.
TEST(Process, ArgumentsArriveExactly) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"plain"},
      {"with space", "tab\there", "new\nline"},
      {""},
      {"", "", ""},
      {"a", "", "b"},
      {"quote\"inside", "\"leading", "trailing\"", "\"\"", "\""},
      {"trailing\\", "dir with space\\", "\\\\server\\share\\", "\\"},
      {"back\\\\slashes\\\"and quote", "a\\\\\"b", "\\\"", "c:\\path\\x.exe"},
      {"ünïcödé", "پلوری", "日本語", "emoji 🙂", "mixed ü \" \\ 🙂\\"},
      {"*", "*.txt", "?", "&", "|", "<x>", "^", "%PATH%", "!x!", "$HOME", "`id`", ";", "(a)"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> with_mode = {"args"};
    with_mode.insert(with_mode.end(), args.begin(), args.end());
    auto done = run(child(with_mode));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->exit_code, 0);
    EXPECT_EQ(from_hex_lines(done->out), args);
  }
}

TEST(Process, BothLargeStreamsAreReadWhole) {
  // Far more than a pipe holds, so the child blocks unless both streams are drained while it runs.
  // The odd 7 bytes make its last piece a short one.
  const std::size_t n = 3 * 1024 * 1024 + 7;
  auto done = run(child({"flood", std::to_string(n)}));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->exit_code, 0);
  ASSERT_EQ(done->out.size(), n);
  ASSERT_EQ(done->err.size(), n);
  // Sampling keeps this quick. The step leaves 17 when divided by 26, which shares no factor with
  // 26, so the samples pass through every letter and a shifted or lost piece shows.
  for (std::size_t i = 0; i < n; i += 4099) {
    ASSERT_EQ(done->out[i], static_cast<char>('a' + i % 26)) << i;
    ASSERT_EQ(done->err[i], static_cast<char>('A' + i % 26)) << i;
  }
  EXPECT_EQ(done->out.back(), static_cast<char>('a' + (n - 1) % 26));
}

TEST(Process, ExitCodes) {
  // 255 is the largest code that a POSIX exit status carries through wait.
  for (int code : {0, 1, 3, 42, 255}) {
    auto done = run(child({"exit", std::to_string(code)}));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->exit_code, code);
    EXPECT_EQ(done->out, "");
    EXPECT_EQ(done->err, "");
  }
}

TEST(Process, MissingProgramFailsInTheSystemsWords) {
  // The second case is a full path whose folder is missing too, so it fails without any search for
  // a bare name.
  auto missing_dir = path_utf8(utf8_path(temp_directory()) / "tolve-no-such-dir" / "prog");
  for (const std::string& program : {std::string("tolve-no-such-program"), missing_dir}) {
    ProcessSpec spec;
    spec.program = program;
    spec.out = Stdio::Pipe;
    auto done = run(spec);
    ASSERT_FALSE(done) << program;
    std::string expected = not_found_text();
#ifdef _WIN32
    // A missing folder on the way may be reported as such.
    if (done.error() == tolve::platform::win32::error_text(ERROR_PATH_NOT_FOUND)) expected = done.error();
#endif
    EXPECT_EQ(done.error(), expected) << program;
    // A detached start must report the failure to its caller as well, although nobody waits for
    // the child.
    auto started = start_detached(ProcessSpec{program, {}});
    ASSERT_FALSE(started);
    EXPECT_FALSE(started.error().empty());
  }
}

TEST(Process, NullStreams) {
  // Output sent to the null device is not collected.
  auto spec = child({"flood", "100000"});
  // Replaces the pipes that child() sets up; 100000 bytes a stream would also block the child if
  // they went to pipes that nobody read.
  spec.out = Stdio::Null;
  spec.err = Stdio::Null;
  auto done = run(spec);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->exit_code, 0);
  EXPECT_EQ(done->out, "");
  EXPECT_EQ(done->err, "");

  // Standard input from the null device ends at once.
  spec = child({"read-stdin"});
  spec.in = Stdio::Null;
  spec.no_window = true;
  done = run(spec);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->out, "0");
}

TEST(Process, PipesWhereNoneCanBeRead) {
  auto spec = child({"read-stdin"});
  // run is expected to refuse a piped standard input, and start_detached a piped output, rather
  // than start a child whose pipe has no one at the other end.
  spec.in = Stdio::Pipe;
  EXPECT_FALSE(run(spec));
  spec = child({"exit", "0"});  // piped output
  EXPECT_FALSE(start_detached(spec));
}

TEST(Process, DetachedChildRunsOnAfterTheCallReturns) {
  auto dir = scratch_dir("detached");
  auto marker = dir / "written by the child";
  auto spec = child({"write-file", path_utf8(marker), "2000"});
  // The output streams must be changed from the pipes of child(), or start_detached would refuse
  // the spec.
  spec.out = Stdio::Null;
  spec.err = Stdio::Null;
  spec.in = Stdio::Null;

  auto before = std::chrono::steady_clock::now();
  auto started = start_detached(spec);
  auto took = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(started) << started.error();
  // The limit lies 500 ms below the child's delay, so a call that waited for the child fails here,
  // and the marker should still be absent at the next check.
  EXPECT_LT(took, 1500ms);  // not waited for: the child writes after 2 s
  EXPECT_FALSE(std::filesystem::exists(marker));

  // Polls for up to 15 s. The child renames a finished file into place, so once the marker exists
  // its text is complete.
  for (int i = 0; i < 300 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(marker));
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "written");
  // Windows does not delete a file that is still open here, so close it before the directory goes.
  in.close();
  std::filesystem::remove_all(dir);
}

TEST(Process, BoundedRunGivesTheResultOfAChildThatEndsInTime) {
  // 200000 bytes a stream exceed the usual pipe buffer, so the bounded form too must read while it
  // waits.
  auto done = run(child({"flood", "200000"}), 60s);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->exit_code, 0);
  EXPECT_EQ(done->out.size(), 200000u);
  EXPECT_EQ(done->err.size(), 200000u);
  done = run(child({"exit", "3"}), 60s);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->exit_code, 3);
  EXPECT_FALSE(run(ProcessSpec{"tolve-no-such-program", {}}, 60s));
}

// A child that would write its file only after the limit is ended at the limit, whatever its
// streams are connected to: the call fails, and the file never comes.
TEST(Process, BoundedRunEndsAChildThatDoesNotEndInTime) {
  auto dir = scratch_dir("bounded");
  const Stdio modes[] = {Stdio::Pipe, Stdio::Null, Stdio::Inherit};
  std::vector<std::filesystem::path> markers;
  for (Stdio mode : modes) {
    // The number is the count before this push, giving marker0, marker1 and marker2: a late write
    // can be traced to its mode.
    markers.push_back(dir / ("marker" + std::to_string(markers.size())));
    auto spec = child({"write-file", path_utf8(markers.back()), "1500"});
    spec.out = mode;
    spec.err = mode;
    auto done = run(spec, 200ms);
    ASSERT_FALSE(done) << "mode " << static_cast<int>(mode);
    EXPECT_EQ(done.error(), kNotEndedInTime);
  }
  // The last child started at most a little over 200 ms ago and would write 1500 ms after its
  // start, so 2500 ms leaves about a second to spare.
  std::this_thread::sleep_for(2500ms);  // past the time at which each would have written
  for (const auto& marker : markers) EXPECT_FALSE(std::filesystem::exists(marker)) << marker;
  std::filesystem::remove_all(dir);
}

}  // namespace
