// How a run ended, decided from what the run found: the exit code, the reason the JSON report
// gives, and the result lines for stderr. classify() is a pure function of those facts, so every
// exit code can be tested without running a board.
//
// Precedence: the console could not be written, then a fault, a fail text, a stuck poll, an
// interruption by a signal, then the expectations (not all held in time: exit 3).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "corvane/sim/console_checks.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::app {

// The expectations' state at the end of a run that had some.
struct ExpectationFacts {
  std::size_t held = 0;
  std::size_t total = 0;
  std::optional<sim::SimTime> last_held_at;        // when the last one held, if any did
  std::optional<sim::ConsolePattern> first_unmet;  // the first not held
  bool step_late = false;                          // first_unmet's `within` ran out
  std::string limit_name = "--for";                // what ended the wait, for the timeout line
  std::string last_line;                           // the console's last line
};

struct StuckFacts {
  std::string line;     // the whole report: "SPI1.SR: RXNE polled since ..."
  std::string subject;  // "SPI1.SR"
  sim::SimTime since = 0;
};

struct FaultFacts {
  std::string headline;  // the fault line
  std::string report;    // the fault line, the registers and the address, each line ending in '\n'
};

struct RunFacts {
  sim::SimTime end = 0;
  int interrupted_by = 0;         // the signal that ended the run (SIGINT, SIGTERM), 0 if none
  bool debugger_session = false;  // a GDB client drove the run: no time limit applied
  int console_error = 0;          // errno of the failed write of the console to stdout, 0 if none
  std::optional<FaultFacts> fault;
  std::optional<sim::ConsoleChecks::FailHit> fail;
  std::optional<StuckFacts> stuck;
  std::optional<ExpectationFacts> expectations;  // only when the run waited for some
  std::string output_error;                      // an output file could not be completed (the VCD)
};

struct Outcome {
  int exit_code = 0;
  std::string reason;  // "time elapsed", "expectations held", "timeout", "fault", "interrupted", ...
  std::string lines;   // for stderr, each ending in '\n'
};

Outcome classify(const RunFacts& facts);

}  // namespace corvane::app
