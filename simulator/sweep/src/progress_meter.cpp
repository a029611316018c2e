/*
 * Reports how far a sweep has come, once per finished point. On a terminal it redraws a single bar
 * in place, and elsewhere it writes one line per point. The rate and the time left come from the
 * average since construction, and finish closes the bar's line.
 */
#include "corvane/sim/sweep/progress_meter.hpp"

#include <cmath>
#include <cstdio>

namespace corvane::sim::sweep {
namespace {

std::string duration_text(double seconds) {
  char text[32];
  const long long whole = std::llround(seconds);
  // Rounding comes first, so 59.6 becomes 1m00s rather than 60s; 3725 gives 1h02m.
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lldh%02lldm", whole / 3600, whole / 60 % 60);
  } else if (whole >= 60) {
    std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llds", whole);
  }
  return text;
}

}  // namespace

ProgressMeter::ProgressMeter(std::ostream& out, bool terminal, std::size_t total)
    : out_(out), terminal_(terminal), total_(total), started_(std::chrono::steady_clock::now()) {}

void ProgressMeter::point_done(const std::string& what) {
  ++done_;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double per_minute = elapsed > 0 ? 60.0 * static_cast<double>(done_) / elapsed : 0.0;
  // With 10 of 40 points done in 20s, the estimate is 2s x 30 = 60s. More calls than total_ would
  // wrap the unsigned difference.
  const double left =
      done_ == 0 ? 0.0 : elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", per_minute);
  if (!terminal_) {
    out_ << "point " << done_ << "/" << total_ << " done: " << what << " (" << rate << " points/min)\n";
    out_.flush();
    return;
  }
  constexpr std::size_t kWidth = 30;
  // Integer division rounds down, so 10 of 40 fills 7 of the 30 cells.
  const std::size_t filled = total_ == 0 ? kWidth : kWidth * done_ / total_;
  out_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done_ << "/"
       << total_ << " points, " << rate << "/min, " << duration_text(left) << " left\x1b[K";
  out_.flush();
}

void ProgressMeter::finish() {
  if (terminal_ && done_ > 0) out_ << '\n';
  out_.flush();
}

}  // namespace corvane::sim::sweep
