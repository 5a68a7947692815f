// The fake platform (tests/fake-platform) from a test: start it, script its replies, read what
// it was asked. Use it inside tests/harness/isolate, in a test build (the TLS fixture's
// certificate must exist): it listens on 127.0.0.1, where every test host name points, on 443
// and on the port of the build's platform origin.
//
//   tolve::test::FakePlatform platform;
//   ASSERT_TRUE(platform.start()) << platform.start_error();
//   platform.script_json(R"({"path":"/api/auth/refresh","reply":{"status":401}})");
//   ... run the code under test ...
//   auto seen = platform.requests("/api/auth/refresh");
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolve/result.h"

namespace tolve::test {

struct RecordedRequest {
  long seq = 0;
  double time = 0;     // when it had been read, in seconds since the epoch (the server's clock)
  std::string scheme;  // "https" or "http"
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // without the query
  std::string host;    // Host header without the port
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  int client_port = 0;       // the client's end of the connection that carried it
  bool tls_resumed = false;  // that connection's TLS session resumed an earlier one
  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct Report {
  long seq = 0;
  std::string host;
  std::string origin;
  std::string body;  // as the page sent it (usually JSON)
};

// The port of the build's platform origin (443 when the origin names none).
int platform_port();
// 443, where the tests' own addresses point, and the platform origin's port when it is another,
// where the shell's own addresses (panel, sign-in API, hand-off) point.
std::vector<int> default_https_ports();

struct FakePlatformOptions {
  std::vector<std::string> pages;       // folders served under their own paths (/app/...)
  std::vector<std::string> extensions;  // Python files adding routes (see the README)
  std::vector<int> https_ports = default_https_ports();
  std::vector<int> http_ports;
  int control_port = 8400;
  std::vector<std::string> extra_args;
};

class FakePlatform {
 public:
  explicit FakePlatform(FakePlatformOptions options = {});
  ~FakePlatform();  // stops the server
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Starts the server and waits (up to 10 s) until it listens. True on success.
  bool start();
  const std::string& start_error() const { return start_error_; }
  void stop();
  bool running() const { return pid_ > 0; }
  // What the server wrote on its standard output and error (with --verbose, every request).
  std::string server_log() const;

  // Adds one rule: {"method":"POST","path":"/api/..","times":1,"reply":{...}} (README).
  Result<void> script_json(const std::string& rule_json);
  // Shorthand: the next `times` requests to `path` (0: all of them) get `reply_json`.
  Result<void> script(const std::string& path, const std::string& reply_json, int times = 0);
  // Merges settings of the default replies, e.g. {"user_id":"u-7"}.
  Result<void> config(const std::string& json);
  // Forgets rules, the request log, reports and settings.
  Result<void> reset();

  // Requests seen so far (all, or those to one path), oldest first. With `count` and `wait`,
  // waits until at least `count` of them arrived or `wait` passed.
  std::vector<RecordedRequest> requests(const std::string& path = {}, int count = 0,
                                        std::chrono::milliseconds wait = {});
  std::vector<Report> reports(int count = 0, std::chrono::milliseconds wait = {});

  // The folder of the TLS fixture's files, and its trust file (server certificate, then CA).
  static std::string tls_dir();
  static std::string trust_pem();
  // The server's own certificate (PEM), and the host names and loopback addresses it serves
  // under, for a web view that is to accept it.
  static std::string server_certificate();
  static std::vector<std::string> host_names();

 private:
  Result<std::string> control(const std::string& method, const std::string& path,
                              const std::string& body = {});

  FakePlatformOptions options_;
  void close_log();

  int pid_ = -1;
  int log_fd_ = -1;
  std::string start_error_;
  std::string ready_path_;
};

}  // namespace tolve::test
