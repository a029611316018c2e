// Names that come from outside the simulator (an image's symbols, the source file names in its
// debug information) made safe for a terminal before they are printed: a crafted image must not be
// able to move the cursor, set the window title or start a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::sim {

// Names longer than this are cut, with the length they had.
inline constexpr std::size_t kPrintableNameLimit = 200;

// `name` with every byte that is not printable ASCII or well-formed UTF-8 text written as \xNN:
// control characters (C0, DEL, C1 as UTF-8 or alone), the backslash, stray bytes. Past
// kPrintableNameLimit bytes it is cut and ends in "... (N bytes)".
std::string printable_name(std::string_view name);

}  // namespace corvane::sim
