// How far a sweep has got, on stderr: on a terminal one bar redrawn in place (points done of the
// total, points per minute, time left); otherwise one plain line per finished point.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace corvane::sim::sweep {

class ProgressMeter {
 public:
  ProgressMeter(std::ostream& out, bool terminal, std::size_t total);
  // A point ended; `what` describes it and its result.
  void point_done(const std::string& what);
  // Ends the bar's line on a terminal.
  void finish();

 private:
  std::ostream& out_;
  bool terminal_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace corvane::sim::sweep
