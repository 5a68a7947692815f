// Status lines and the switch: the small pieces every sign-in path shares.
#include <cerrno>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "shared_signin/text.h"
#include "shell_signin/signin.h"
#include "status.h"

namespace tolve::shell_signin {

std::atomic<std::int64_t> last_seen_signed_out_at{0};

namespace detail {

void write_line(int fd, std::string_view text) {
  // One write for the whole line, so that lines of concurrent jobs never interleave.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a stream that cannot be written loses the line; there is nothing else to do
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace detail

void status_line(std::string_view text) {
  std::string line = "[tolve-signin] ";
  line.append(text);
  detail::write_line(STDERR_FILENO, line);
}

bool shared_signin_enabled() {
  const char* value = std::getenv("TOLVE_SHARED_SIGNIN");
  if (value == nullptr) return true;
  const std::string_view v(value);
  if (!tolve::shared_signin::is_valid_utf8(v)) return true;
  return tolve::shared_signin::trim_unicode_whitespace(v) != "0";
}

}  // namespace tolve::shell_signin
