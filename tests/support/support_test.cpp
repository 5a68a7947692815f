// The harness itself: child processes with time-outs, and the fake platform's script and log.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "test_support/fake_platform.h"
#include "test_support/paths.h"
#include "test_support/process.h"

using namespace std::chrono_literals;
using tolve::test::run_process;

TEST(RunProcess, CapturesBothStreamsExitCodeAndInput) {
  // The shell's read takes the line without its newline and echo adds one back, so hello comes out
  // as out:hello plus a newline; this also shows that stdin reaches the child.
  auto r = run_process({"sh", "-c", "read x; echo out:$x; echo err >&2; exit 3"}, 10s,
                       {.env = {}, .stdin_text = "hello\n", .working_dir = {}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "out:hello\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->timed_out);
}

// The 30 s sleep is cut off at 300 ms. The kill shows up in signal, and the 5 s bound leaves room
// for a slow machine while still ruling out a natural end.
TEST(RunProcess, KillsAChildThatOutlivesItsTimeOut) {
  auto r = run_process({"sleep", "30"}, 300ms);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_LT(r->elapsed, 5s);
}

TEST(RunProcess, EnvironmentChangesReachTheChild) {
  // Set in the test itself, so only the nullopt entry can make the shell print unset.
  setenv("SUPPORT_TEST_GONE", "x", 1);
  auto r = run_process({"sh", "-c", "echo \"$SUPPORT_TEST_SET/${SUPPORT_TEST_GONE:-unset}\""}, 10s,
                       {.env = {{"SUPPORT_TEST_SET", "yes"}, {"SUPPORT_TEST_GONE", std::nullopt}},
                        .stdin_text = {}, .working_dir = {}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "yes/unset\n");
}

// The exec error comes back through the status pipe of spawn_child(), so it is an error result and
// not exit code 127.
TEST(RunProcess, AProgramThatCannotStartIsAnError) {
  auto r = run_process({"/nonexistent/program"}, 1s);
  EXPECT_FALSE(r.ok());
}

TEST(ChildProcess, LinesArriveWhileTheChildRuns) {
  auto c = tolve::test::Child::spawn({"sh", "-c", "echo ready; sleep 0.2; echo done; exit 4"});
  ASSERT_TRUE(c.ok()) << c.error();
  // Takes ready out of the buffer, so wait() returns only done.
  EXPECT_EQ(c->read_line(5s), "ready");
  auto r = c->wait(5s);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.exit_code, 4);
}

namespace {

size_t keep(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// One HTTPS request to the fake platform, trusting the test CA only.
long post(const std::string& url, const std::string& body, std::string* reply) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, tolve::test::FakePlatform::trust_pem().c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // Stays 0 when the request fails, which no expected HTTP status equals.
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

}  // namespace

TEST(FakePlatformHarness, ScriptedRepliesComeFirstThenTheDefaultsAndAllAreLogged) {
  ASSERT_TRUE(tolve::test::in_test_namespace()) << "run inside tests/harness/isolate";
  tolve::test::FakePlatform platform;
  ASSERT_TRUE(platform.start()) << platform.start_error();
  // The rule is bound to the path, not the host, and lasts for one reply: the first post gets 418,
  // and the second, sent to another host name, gets the default 200.
  ASSERT_TRUE(platform.script("/api/auth/refresh", R"({"status":418,"body":"teapot"})", 1).ok());

  std::string first, second;
  EXPECT_EQ(post("https://app.tolve.test/api/auth/refresh", R"({"refreshToken":"r1"})", &first), 418);
  EXPECT_EQ(first, "teapot");
  EXPECT_EQ(post("https://kelvo.tolve.test/api/auth/refresh", R"({"refreshToken":"r2"})", &second), 200);
  EXPECT_NE(second.find("\"refreshToken\""), std::string::npos);

  auto seen = platform.requests("/api/auth/refresh");
  // ASSERT stops here on a wrong count, so seen[0] and seen[1] below exist.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, R"({"refreshToken":"r1"})");
  EXPECT_EQ(seen[1].host, "kelvo.tolve.test");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_TRUE(seen[1].header("content-length").has_value());

  ASSERT_TRUE(platform.reset().ok());
  EXPECT_TRUE(platform.requests().empty());
}
