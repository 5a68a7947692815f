// The sign-in client's limits over the system's own HTTP client (libcurl or WinHTTP): 4 s to
// connect (TLS included), 8 s until the reply head, a fresh 8 s for a body that is read, and
// no wait at all for one that is not. The rows run side by side, each with a client of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "shared_signin/client.h"
#include "test_platform.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;
using namespace tolve::shared_signin;
using namespace backend_test;
using std::chrono::milliseconds;

namespace {

// A loopback socket bound to a port of its own; listening or not, it never accepts, so TCP is
// set up by the system (when listening) and TLS never starts.
class Silent {
 public:
  Silent() {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    fd_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
#ifdef _WIN32
    int len = sizeof addr;
#else
    socklen_t len = sizeof addr;
#endif
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Silent() {
#ifdef _WIN32
    closesocket(fd_);
    WSACleanup();
#else
    close(fd_);
#endif
  }
  void listen_without_accepting() { listen(fd_, 8); }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
#ifdef _WIN32
  SOCKET fd_;
#else
  int fd_;
#endif
  int port_ = 0;
};

std::string word_of(std::optional<ReplyClass> c) { return c ? std::string(reply_class_word(*c)) : "success"; }

template <typename T>
std::string word_of(const PlatformResult<T>& r) {
  return word_of(r.ok() ? std::nullopt : std::optional<ReplyClass>(r.failure()));
}

struct Row {
  const char* what;
  const char* path;   // the call's path, scripted with `reply`; nullptr: the row's own address
  const char* reply;
  std::function<std::string(SigninClient&)> call;
  std::string expected;
  milliseconds at_least;
  milliseconds below;
};

TEST(SigninClientLimits, EachPhaseEndsAtItsOwnLimit) {
  TestPlatform platform;
  if (auto why = platform.start(); !why.empty()) GTEST_SKIP() << why;
  Silent closed;  // bound, not listening: refused at once
  Silent silent;
  silent.listen_without_accepting();

  const Row rows[] = {
      {"a platform that never answers: no reply head", "/api/sso/ticket", R"({"action":"hang"})",
       [](SigninClient& c) { return word_of(request_ticket(c, "access-token")); }, "unavailable", 7900ms, 11s},
      {"a head after 2 s, then a stalled body", "/api/sso/client-session",
       R"({"delay":2,"status":200,"json":{"user":{"id":"u"},"token":"t","refreshToken":"r"},"stall_after":5})",
       [](SigninClient& c) { return word_of(redeem_ticket(c, "ticket")); }, "bad-reply", 9900ms, 13s},
      {"a head after 5 s, then about 5 s of body: the body has its own 8 s", "/api/auth/refresh",
       R"({"delay":5,"status":200,"body":"{\"token\":\"access-0001\",\"refreshToken\":\"refresh-0002\"}",)"
       R"("trickle":{"bytes":6,"interval":0.55}})",
       [](SigninClient& c) {
         auto r = refresh_session(c, "refresh-token-0001");
         return r.ok() && r->refresh_token != "refresh-0002" ? "wrong tokens" : word_of(r);
       },
       "success", 8500ms, 16s},
      {"the logout's reply is not read: it ends at the head", "/api/auth/logout",
       R"({"status":200,"json":{"ok":true},"stall_after":2})",
       [](SigninClient& c) {
         logout_everywhere(c, "refresh-token-0001");
         return std::string("ended");
       },
       "ended", 0ms, 6s},
      {"a closed port", nullptr, nullptr,
       [&](SigninClient&) {
         SigninClient to(closed.base());
         return word_of(request_ticket(to, "access-token"));
       },
       "unavailable", 0ms, 3s},
      {"a server that never starts TLS", nullptr, nullptr,
       [&](SigninClient&) {
         SigninClient to(silent.base());
         return word_of(request_ticket(to, "access-token"));
       },
       "unavailable", 3900ms, 7s},
  };
  for (const Row& row : rows) {
    if (row.path != nullptr) {
      ASSERT_TRUE(platform.script(row.path, row.reply, 1)) << row.what;
    }
  }

  struct Ended {
    std::string word;
    std::chrono::steady_clock::duration took;
  };
  std::vector<std::future<Ended>> running;
  for (const Row& row : rows) {
    running.push_back(std::async(std::launch::async, [&row, base = platform.base()] {
      SigninClient client(base);
      auto start = std::chrono::steady_clock::now();
      std::string word = row.call(client);
      return Ended{word, std::chrono::steady_clock::now() - start};
    }));
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    Ended ended = running[i].get();
    EXPECT_EQ(ended.word, row.expected);
    EXPECT_GE(ended.took, row.at_least);
    EXPECT_LT(ended.took, row.below);
    if (row.path != nullptr) {
      EXPECT_EQ(platform.requests(row.path), 1u) << "sent once, and it arrived";
    }
  }
}

}  // namespace
