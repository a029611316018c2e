// The simulator's version as `corvane-sim --version` and the JSON report give it: the project's
// version and the git revision it was built from (with "-dirty" for uncommitted changes).
#pragma once

#include <string_view>

namespace corvane::app {

std::string_view version();
std::string_view revision();

}  // namespace corvane::app
