#include "outcome.hpp"

#include <csignal>
#include <cstring>
#include <sstream>

#include "corvane/sim/time_format.hpp"
#include "exit_codes.hpp"
#include "printable_text.hpp"

namespace corvane::app {
namespace {

std::string signal_name(int signal) {
  if (signal == SIGINT) return "SIGINT (Ctrl-C)";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

std::string quoted(const std::string& text) { return "\"" + printable(text) + "\""; }

// "expect: 3 of 7 held (last at 1.0 s)", and for a run that waited in vain why it ended, what it
// waited for and the console's last line.
void expectation_lines(const RunFacts& facts, Outcome& outcome, std::ostream& out) {
  const ExpectationFacts& e = *facts.expectations;
  out << "expect: " << e.held << " of " << e.total << " held";
  if (e.last_held_at) out << " (last at " << sim::format_seconds(*e.last_held_at) << " s)";
  const bool waited_in_vain = outcome.exit_code == kExitOk || outcome.exit_code == kExitStuck;
  if (e.first_unmet && waited_in_vain && facts.interrupted_by == 0 && !facts.debugger_session) {
    out << "; ";
    if (outcome.exit_code == kExitStuck) {
      out << "stuck since " << sim::format_seconds(facts.stuck->since) << " s ("
          << printable(facts.stuck->subject) << ")";
    } else if (e.step_late) {
      out << "not within " << sim::format_seconds(e.first_unmet->within.value_or(0))
          << " s of the step before";
    } else {
      out << "timeout at " << sim::format_seconds(facts.end) << " s (" << e.limit_name << ")";
    }
    const sim::ConsolePattern& unmet = *e.first_unmet;
    out << ", waiting for " << (unmet.kind == sim::ConsolePattern::Kind::regex ? "a line matching " : "")
        << quoted(unmet.pattern) << " (" << printable(unmet.origin) << ")\n"
        << "expect: the console's last line was " << quoted(e.last_line);
    if (outcome.exit_code == kExitOk) {
      outcome.exit_code = kExitTimeout;
      outcome.reason = "timeout";
    }
  } else if (!e.first_unmet && outcome.exit_code == kExitOk && facts.interrupted_by == 0) {
    outcome.reason = "expectations held";
  }
  out << '\n';
}

}  // namespace

Outcome classify(const RunFacts& facts) {
  Outcome outcome{kExitOk, "time elapsed", ""};
  std::ostringstream out;
  if (facts.console_error != 0) {
    out << "corvane-sim: error: cannot write the console to stdout: " << std::strerror(facts.console_error)
        << '\n';
    outcome = {kExitUsage, "console write error", ""};
  } else if (facts.fault) {
    out << facts.fault->report;
    outcome = {kExitFault, "fault", ""};
  } else if (facts.fail) {
    out << "fail: the console showed " << quoted(facts.fail->pattern.pattern) << " ("
        << printable(facts.fail->pattern.origin) << ") at " << sim::format_seconds(facts.fail->when)
        << " s in the line " << quoted(facts.fail->line) << '\n';
    outcome = {kExitFailText, "fail text", ""};
  } else if (facts.stuck) {
    // The run idled to its end (or, with no end, ended at once); what it waited for could not come.
    out << "stuck: " << facts.stuck->line << '\n';
    outcome = {kExitStuck, "stuck", ""};
  } else if (facts.interrupted_by != 0) {
    outcome = {exit_code_for_signal(facts.interrupted_by), "interrupted", ""};
    out << "corvane-sim: interrupted by " << signal_name(facts.interrupted_by) << " at "
        << sim::format_seconds(facts.end) << " s simulated; exit " << outcome.exit_code << '\n';
  }
  if (facts.expectations) expectation_lines(facts, outcome, out);
  if (!facts.output_error.empty()) {
    out << "corvane-sim: error: " << facts.output_error << '\n';
    if (outcome.exit_code == kExitOk) outcome = {kExitUsage, "output error", ""};
  }
  outcome.lines = out.str();
  return outcome;
}

}  // namespace corvane::app
