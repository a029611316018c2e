// The programs the tests run, as this build made them: the simulator and the firmware image it runs
// by default (both given by the corvane_test_support target).
#pragma once

#include <string>

namespace corvane::test_support {

inline const std::string kSim = CORVANE_SIM;
inline const std::string kImage = CORVANE_IMAGE;

}  // namespace corvane::test_support
