// The sweep's progress on stderr: a bar redrawn in place on a terminal, one line per point elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "corvane/sim/sweep/progress_meter.hpp"

namespace {

using corvane::sim::sweep::ProgressMeter;

TEST(ProgressMeter, TerminalGetsOneBarRedrawnInPlace) {
  std::ostringstream out;
  ProgressMeter meter(out, true, 4);
  meter.point_done("point 0");
  meter.point_done("point 1");
  meter.finish();
  const std::string text = out.str();
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, ended once at the finish";
  const std::string last = text.substr(text.rfind('\r'));
  EXPECT_NE(last.find("[###############...............] 2/4 points, "), std::string::npos) << last;
  EXPECT_NE(last.find("/min, "), std::string::npos) << last;
  EXPECT_NE(last.find(" left"), std::string::npos) << last;
  EXPECT_EQ(text.find("point 0"), std::string::npos) << "the bar does not list points";
}

TEST(ProgressMeter, ElsewhereOneLinePerPoint) {
  std::ostringstream out;
  ProgressMeter meter(out, false, 2);
  meter.point_done("point 5 (what): printed 100.0% of 3");
  meter.point_done("point 6 (what): printed 50.0% of 4");
  meter.finish();
  const std::string text = out.str();
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.rfind("point 1/2 done: point 5 (what): printed 100.0% of 3 (", 0), 0u) << text;
  EXPECT_NE(text.find("\npoint 2/2 done: point 6 (what): printed 50.0% of 4 ("), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

}  // namespace
