// Text and names that come from outside the simulator (an image's symbols, the source file names in its
// debug information) made safe for a terminal before they are printed: a crafted image must not be
// able to move the cursor, set the window title or start a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::sim {

// The length of the well-formed UTF-8 sequence that starts at `text[at]`, or 0 when none does
// (a stray byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Names longer than this are cut, with the length they had.
inline constexpr std::size_t kPrintableNameLimit = 200;

// `name` with every byte that is not printable ASCII or well-formed UTF-8 text written as \xNN:
// control characters (C0, DEL, C1 as UTF-8 or alone), the backslash, stray bytes. Past
// kPrintableNameLimit bytes it is cut and ends in "... (N bytes)".
std::string printable_name(std::string_view name);

// Text from the console, a scenario or the command line, for one line on a terminal: \r, \n and
// \t by name, every other control character (C0, DEL, C1) and every byte that is no UTF-8 as
// \xNN, so that a console line's line end or an escape sequence cannot split a result line or act
// on the terminal. Valid UTF-8 (the firmware prints "reçu") stays as it is.
std::string printable_text(std::string_view text);

}  // namespace corvane::sim
