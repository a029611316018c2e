// The command line's name for text made safe for one line on a terminal (see printable_text()).
#pragma once

#include <string>
#include <string_view>

#include "corvane/sim/printable.hpp"

namespace corvane::app {

inline std::string printable(std::string_view text) { return sim::printable_text(text); }

}  // namespace corvane::app
