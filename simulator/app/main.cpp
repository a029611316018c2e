// corvane-sim: runs the firmware image on the simulated board. The console (USART2) goes to stdout
// byte for byte; traces, warnings, faults, the result lines and, with the radio, the transmitter
// summary go to stderr. --help lists the options and the exit codes.
//
// The program is three steps: the command line is parsed (command_line.hpp), the run is set up and
// run (run_session.hpp), and its facts are classified into the exit code and the result lines
// (outcome.hpp), which also go into the JSON report.
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>

#include "command_line.hpp"
#include "exit_codes.hpp"
#include "outcome.hpp"
#include "run_report.hpp"
#include "run_session.hpp"
#include "version.hpp"

namespace {

using namespace corvane::app;
namespace sim = corvane::sim;

// The signal that asks the run to end, 0 while none came.
volatile std::sig_atomic_t interrupted = 0;

int run(int argc, char** argv) {
  // Ctrl-C or a kill ends the run at the next slice, so the waveform file and the terminals are
  // closed properly; also when it comes while the board is still being built.
  std::signal(SIGINT, [](int signal) { interrupted = signal; });
  std::signal(SIGTERM, [](int signal) { interrupted = signal; });
  // A reader that goes away is a write error on stdout (reported below), not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  const ParsedCommandLine parsed =
      parse_command_line(argc, argv, CORVANE_DEFAULT_IMAGE, std::cout, std::cerr);
  if (parsed.exit_now) return *parsed.exit_now;
  const CommandLine& options = parsed.options;
  if (options.show_version) {
    std::cout << "corvane-sim " << version() << " (git " << revision() << ")\n";
    return kExitOk;
  }

  std::unique_ptr<RunSession> session;
  try {
    session = std::make_unique<RunSession>(options, interrupted);
  } catch (const UsageError& error) {
    std::cerr << "corvane-sim: error: " << error.what() << '\n';
    return kExitUsage;
  }
  const RunFacts facts = session->run();
  const Outcome outcome = classify(facts);
  std::cerr << outcome.lines;
  sim::Board& board = session->board();
  if (board.radio() != nullptr) board.radio()->report(std::cerr, options.run.radio_state);
  session->print_node_summary(std::cerr);

  int status = outcome.exit_code;
  if (std::ofstream& report_out = session->report_file(); report_out.is_open()) {
    RunSummary summary;
    summary.exit_code = status;
    summary.reason = outcome.reason;
    summary.image = options.run.image;
    summary.end = facts.end;
    summary.checks = &session->checks();
    summary.air = board.radio() != nullptr ? &board.radio()->air() : nullptr;
    summary.diagnostics = &board.machine().diagnostics();
    if (facts.fault) summary.fault = facts.fault->headline;
    if (facts.stuck) summary.stuck = facts.stuck->line;
    summary.nodes = session->node_summaries();
    report_out << report_json(summary);
    report_out.flush();
    if (!report_out) {
      std::cerr << "corvane-sim: error: --report: cannot write " << options.outputs.report_path << '\n';
      if (status == kExitOk) status = kExitUsage;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {  // the engine refusing to start, out of memory
    std::cerr << "corvane-sim: error: " << error.what() << '\n';
    return kExitUsage;
  }
}
