// The run as CI reads it (--report FILE): one JSON object with the exit code and its reason, the
// simulated end time, the console's size, each expectation with the time it held, the fail text
// that ended the run, the fault, the poll the firmware got stuck in, each transmitter's counts, the warnings,
// and the simulator's version. Times are given twice: exact picoseconds and seconds as a number.
#pragma once

#include <optional>
#include <string>

#include "corvane/sim/console_checks.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::app {

struct RunSummary {
  int exit_code = 0;
  std::string reason;  // "expectations held", "time elapsed", "timeout", "fail text", "fault", ...
  std::string image;
  sim::SimTime end = 0;
  const sim::ConsoleChecks* checks = nullptr;
  const sim::radio::Air* air = nullptr;           // nullptr without the radio
  const sim::Diagnostics* diagnostics = nullptr;  // warnings, counted by kind
  std::optional<std::string> fault;               // the fault report's first line
  std::optional<std::string> stuck;               // the stuck poll, as the result line gives it
};

// The report as text (two-space indented JSON and a final line feed).
std::string report_json(const RunSummary& summary);

}  // namespace corvane::app
