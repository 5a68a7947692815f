// Internal: writing whole lines to a file descriptor.
#pragma once
#include <string_view>

namespace tolve::shell_signin::detail {

// Writes `text` and a line feed to `fd` in one write (retried only for what is left).
void write_line(int fd, std::string_view text);

}  // namespace tolve::shell_signin::detail
