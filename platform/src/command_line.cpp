#include "platform/command_line.h"

#include "tolve/text.h"

namespace tolve::platform {
namespace {

std::string_view file_name(std::string_view program) {
  auto slash = program.find_last_of("\\/");
  return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

bool is_cmd(std::string_view program) {
  std::string_view name = file_name(program);
  return tolve::ascii::iequals(name, "cmd") || tolve::ascii::iequals(name, "cmd.exe");
}

// Windows runs a batch file through cmd, which reads its arguments with cmd's syntax.
bool is_batch_file(std::string_view program) {
  std::string_view name = file_name(program);
  return name.size() > 4 && (tolve::ascii::iequals(name.substr(name.size() - 4), ".bat") ||
                             tolve::ascii::iequals(name.substr(name.size() - 4), ".cmd"));
}

// Quotes when `must_quote` or when the C run-time's parser would otherwise split or unescape.
std::string quote(std::string_view arg, bool must_quote) {
  bool needs = must_quote || arg.empty() ||
               arg.find_first_of(std::string_view(" \t\n\v\"", 5)) != std::string_view::npos;
  if (!needs) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');  // each backslash escaped, then the mark itself
    } else {
      out.append(backslashes, '\\');  // backslashes not before a mark are literal
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // so that the closing mark stays a closing mark
  out += '"';
  return out;
}

}  // namespace

std::string quote_windows_argument(std::string_view arg) { return quote(arg, false); }

tolve::Result<std::string> windows_command_line(std::string_view program,
                                                const std::vector<std::string>& args) {
  if (program.find('"') != std::string_view::npos || program.find('\0') != std::string_view::npos)
    return tolve::error("program name holds a quotation mark or a NUL");
  std::string line;
  if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
    line = "\"" + std::string(program) + "\"";
  } else {
    line = std::string(program);
  }

  const bool cmd = is_cmd(program);
  if (!cmd && !is_batch_file(program)) {
    for (const auto& a : args) {
      if (a.find('\0') != std::string::npos) return tolve::error("argument holds a NUL");
      line += ' ';
      line += quote(a, false);
    }
    return line;
  }

  // cmd: after /C or /K the rest of the line is a command that cmd parses itself. Any
  // character that is special to it must be inside quotation marks, and what cannot be made
  // literal there is refused.
  std::size_t rest_start = std::string::npos;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.find_first_of(std::string_view("%!\"\r\n\0", 6)) != std::string::npos)
      return tolve::error("argument cannot be passed to cmd safely: " + a);
    bool special = a.find_first_of(" \t\v\f&|<>^()@,;=") != std::string::npos;
    line += ' ';
    if (cmd && i > 0 && rest_start == std::string::npos &&
        (tolve::ascii::iequals(args[i - 1], "/C") || tolve::ascii::iequals(args[i - 1], "/K")))
      rest_start = line.size();
    line += quote(a, special);
  }
  // Without /S, cmd drops the first and the last quotation mark of the command when it begins
  // with one; an extra pair around the command keeps the arguments' own marks intact.
  if (rest_start != std::string::npos && line[rest_start] == '"') {
    line.insert(rest_start, 1, '"');
    line += '"';
  }
  return line;
}

}  // namespace tolve::platform
