/*
 * Runs a Python server as a child process and drives it over a plain HTTP control port on
 * 127.0.0.1. start() checks the TLS fixture, forks the server and polls for its ready file.
 * Scripting, configuring, resetting and reading back requests or reports then go through
 * control(), so they need a started server. The process id and the log descriptor are kept between
 * calls. stop() ends the process but leaves the log open, so server_log() still works afterwards;
 * the destructor and the next start() close it.
 */
#include "test_support/fake_platform.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "test_support/paths.h"
#include "test_support/temp.h"
#include "tolve/build_config.h"

namespace tolve::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int platform_port() {
  std::string_view origin = tolve::build::kPlatformOrigin;
  std::size_t host = origin.find("://");
  host = host == std::string_view::npos ? 0 : host + 3;
  std::size_t colon = origin.find(':', host);
  if (colon == std::string_view::npos) return 443;
  return std::stoi(std::string(origin.substr(colon + 1)));
}

std::vector<int> default_https_ports() {
  int port = platform_port();
  if (port == 443) return {443};
  return {443, port};
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Header names are compared in lower case, as HTTP ignores their case; the first match in
  // recorded order wins when a header is repeated.
  std::string want = lower(name);
  for (const auto& [k, v] : headers) {
    if (lower(k) == want) return v;
  }
  return std::nullopt;
}

FakePlatform::FakePlatform(FakePlatformOptions options) : options_(std::move(options)) {}

FakePlatform::~FakePlatform() {
  stop();
  close_log();
}

std::string FakePlatform::tls_dir() {
  // The constant holds a path, not PEM text: "/x/tls/ca.pem" gives "/x/tls", where start() expects
  // server.pem and server.key.
  return fs::path(std::string(build::kTestTrustPem)).parent_path().string();
}

std::string FakePlatform::trust_pem() { return std::string(build::kTestTrustPem); }

std::string FakePlatform::server_certificate() {
  return read_file(tls_dir() + "/server.pem").value_or("");
}

std::vector<std::string> FakePlatform::host_names() {
  std::vector<std::string> names;
  std::istringstream words{std::string(build::kTestHosts)};
  for (std::string name; words >> name;) names.push_back(name);
  return names;
}

bool FakePlatform::start() {
  // A second start() replaces the running server: the old process must end before the new one can
  // take the same ports, and the old log is closed before log_fd_ is overwritten.
  start_error_.clear();
  stop();
  close_log();
  if (build::kTestTrustPem.empty()) {
    start_error_ = "not a test build: no TLS fixture";
    return false;
  }
  std::string cert = tls_dir() + "/server.pem";
  std::string key = tls_dir() + "/server.key";
  if (!fs::exists(cert) || !fs::exists(key)) {
    start_error_ = "no server certificate in " + tls_dir() + " (the tls fixture makes it)";
    return false;
  }
  char dir_template[] = "/tmp/fake-platform.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    start_error_ = "mkdtemp failed";
    return false;
  }
  std::string dir = dir_template;
  ready_path_ = dir + "/ready";
  std::string log_path = dir + "/server.log";
  // The server writes into this file; the test keeps it open and its name is removed as soon
  // as the server is up, so that even a crashed test leaves nothing behind.
  log_fd_ = open(log_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  unlink(log_path.c_str());

  std::vector<std::string> args = {"python3", source_dir() + "/tests/fake-platform/fake_platform.py",
                                    "--cert", cert, "--key", key, "--ready-file", ready_path_,
                                    "--exit-with-parent", "--control-port",
                                    std::to_string(options_.control_port)};
  for (int p : options_.https_ports) args.insert(args.end(), {"--https-port", std::to_string(p)});
  for (int p : options_.http_ports) args.insert(args.end(), {"--http-port", std::to_string(p)});
  for (const auto& p : options_.pages) args.insert(args.end(), {"--pages", p});
  for (const auto& e : options_.extensions) args.insert(args.end(), {"--extension", e});
  args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
  // Taken only once args is complete: another insert could move the strings and leave these
  // pointers dangling. execvp needs the null at the end.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    start_error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    // Ends with the test even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would ever come, so a changed
    // parent id is checked as well.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log_fd_ >= 0) {
      dup2(log_fd_, 1);
      dup2(log_fd_, 2);
    }
    if (null >= 0) dup2(null, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;

  auto forget_files = [&] {
    unlink(ready_path_.c_str());
    rmdir(dir.c_str());
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(ready_path_)) {
      forget_files();
      return true;
    }
    int status = 0;
    // The child has been reaped here, so its id is dropped: it may be reused, and stop() must not
    // signal another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      forget_files();
      start_error_ = "the fake platform ended at start: " + server_log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  forget_files();
  start_error_ = "the fake platform did not get ready in 10 s: " + server_log();
  stop();
  return false;
}

std::string FakePlatform::server_log() const {
  std::string out;
  if (log_fd_ < 0) return out;
  char buf[4096];
  ssize_t n;
  off_t at = 0;
  // pread with its own offset leaves the file position alone. That position is shared with the
  // server through fork, so a plain read or seek would move the place where the server writes
  // next.
  while ((n = pread(log_fd_, buf, sizeof buf, at)) > 0) {
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

void FakePlatform::stop() {
  // Also guards kill, where an id of -1 would address every process the caller may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 100 checks 20 ms apart give the server about 2 s to end by itself before SIGKILL, which it
  // cannot ignore.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

void FakePlatform::close_log() {
  if (log_fd_ >= 0) close(log_fd_);
  log_fd_ = -1;
}

Result<std::string> FakePlatform::control(const std::string& method, const std::string& path,
                                          const std::string& body) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return error("curl_easy_init failed");
  std::string url = "http://127.0.0.1:" + std::to_string(options_.control_port) + path;
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Limits the whole exchange, so a wait asked for by requests() or reports() has to stay below 60
  // s.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return error(std::string("control request failed: ") + curl_easy_strerror(rc));
  if (status != 200) return error("control request refused: " + reply);
  return reply;
}

Result<void> FakePlatform::script_json(const std::string& rule_json) {
  auto r = control("POST", "/__control/script", rule_json);
  if (!r) return Error{r.error()};
  return success();
}

Result<void> FakePlatform::script(const std::string& path, const std::string& reply_json,
                                  int times) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so one check
  // rejects both broken text and other JSON types.
  json reply = json::parse(reply_json, nullptr, false);
  if (!reply.is_object()) return error("a reply is a JSON object: " + reply_json);
  json rule = {{"path", path}, {"reply", std::move(reply)}};
  // Without a positive count the key is left out. For example "/a", {"status":418} and 1 send
  // {"path":"/a","reply":{"status":418},"times":1}.
  if (times > 0) rule["times"] = times;
  return script_json(rule.dump());
}

Result<void> FakePlatform::config(const std::string& json_text) {
  auto r = control("POST", "/__control/config", json_text);
  if (!r) return Error{r.error()};
  return success();
}

Result<void> FakePlatform::reset() {
  auto r = control("POST", "/__control/reset");
  if (!r) return Error{r.error()};
  return success();
}

std::vector<RecordedRequest> FakePlatform::requests(const std::string& path, int count,
                                                    std::chrono::milliseconds wait) {
  // The wait goes out in seconds: 1500 ms becomes 1.500000.
  std::string query = "/__control/requests?count=" + std::to_string(count) +
                      "&wait=" + std::to_string(wait.count() / 1000.0);
  if (!path.empty()) {
    // Escaping keeps characters such as & in the path from splitting the query. The result belongs
    // to curl and goes back through curl_free.
    char* esc = curl_easy_escape(nullptr, path.c_str(), static_cast<int>(path.size()));
    query += std::string("&path=") + esc;
    curl_free(esc);
  }
  std::vector<RecordedRequest> out;
  auto r = control("GET", query);
  // A failed call and an unreadable reply give the same empty list as no match.
  if (!r) return out;
  // Parsed into a named value: a range over a member of a temporary would dangle.
  json all = json::parse(*r, nullptr, false);
  if (!all.is_object()) return out;
  for (const auto& e : all["requests"]) {
    // Fields read with [] must be present with the right type; those read with value() fall back
    // to the default when absent.
    RecordedRequest q;
    q.seq = e["seq"];
    q.time = e.value("time", 0.0);
    q.scheme = e["scheme"];
    q.method = e["method"];
    q.target = e["target"];
    q.path = e["path"];
    q.host = e["host"];
    for (const auto& h : e["headers"]) q.headers.emplace_back(h[0], h[1]);
    q.body = e["body"];
    q.client_port = e.value("client_port", 0);
    q.tls_resumed = e.value("tls_resumed", false);
    out.push_back(std::move(q));
  }
  return out;
}

std::vector<Report> FakePlatform::reports(int count, std::chrono::milliseconds wait) {
  std::vector<Report> out;
  auto r = control("GET", "/__control/reports?count=" + std::to_string(count) +
                              "&wait=" + std::to_string(wait.count() / 1000.0));
  if (!r) return out;
  json all = json::parse(*r, nullptr, false);
  if (!all.is_object()) return out;
  for (const auto& e : all["reports"]) {
    Report p;
    p.seq = e["seq"];
    p.host = e["host"];
    // The key must be there, but a null or other non-string origin becomes an empty string.
    p.origin = e["origin"].is_string() ? e["origin"].get<std::string>() : "";
    p.body = e["body"];
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace tolve::test
