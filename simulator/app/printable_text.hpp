// Text from the console, a scenario or the command line, made safe for one line on a terminal:
// control characters are written as escapes (\r, \n, \t, else \xNN), so that a console line's
// line end or an escape sequence cannot split a result line or act on the terminal. Valid UTF-8
// (the firmware prints "reçu") stays as it is; C1 controls and bytes that are no UTF-8 are escaped.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

std::string printable(std::string_view text);

}  // namespace corvane::app
