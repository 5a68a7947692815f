// Windows command lines built from an argument vector. Pure text functions, compiled on every
// system so that they are tested everywhere; the Windows process layer uses them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tolve/result.h"

namespace tolve::platform {

// One argument quoted so that CommandLineToArgvW and the C run-time's parser give it back
// exactly: left bare when it is non-empty and holds no blank, tab, line break or quotation
// mark; otherwise put in quotation marks, with the backslashes before a quotation mark (or
// before the closing mark) doubled and each inner quotation mark escaped. An empty argument
// becomes "".
std::string quote_windows_argument(std::string_view arg);

// The whole command line: the program (argument 0, which Windows reads without escapes: put in
// quotation marks when it holds a blank or is empty; refused when it holds a quotation mark),
// then each argument quoted as above.
//
// When the program is cmd (its file name "cmd" or "cmd.exe", any case) or a batch file (".bat",
// ".cmd", which Windows runs through cmd), cmd reads the line again with its own syntax, so each
// argument is also made safe for that:
//  - any argument holding one of cmd's special characters & | < > ^ ( ) @ , ; = or a blank is
//    put in quotation marks, inside which cmd takes them literally;
//  - an argument holding %, ! (variable expansion, which happens even inside quotation marks
//    and cannot be escaped there), a quotation mark, a line break or a NUL is refused;
//  - for cmd itself, a command after /C or /K that begins with a quotation mark gets one more
//    pair around it, which is the pair that cmd removes.
tolve::Result<std::string> windows_command_line(std::string_view program,
                                                const std::vector<std::string>& args);

}  // namespace tolve::platform
