// The run as CI reads it (--report FILE): one JSON object with the exit code and its reason, the
// simulated end time, the console's size, each expectation with the time it held, the fail text
// that ended the run, the fault, the poll the firmware got stuck in, each transmitter's counts, the warnings,
// and the simulator's version. Times are given twice: exact picoseconds and seconds as a number.
#pragma once

#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/sim/console_checks.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::app {

// One board of a run with nodes: its console, its end and its warnings.
struct NodeSummary {
  std::string name;
  std::string image;
  std::uint64_t console_bytes = 0;
  std::uint64_t console_lines = 0;
  sim::SimTime end = 0;
  std::optional<std::string> fault;
  std::optional<std::string> stuck;
  const sim::Diagnostics* diagnostics = nullptr;
  sim::radio::Nrf24l01p::SendCounts sends;  // what its radio sent
};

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
  std::vector<NodeSummary> nodes;                 // with nodes: a section per board
};

// The report as text (two-space indented JSON and a final line feed).
std::string report_json(const RunSummary& summary);

}  // namespace corvane::app
