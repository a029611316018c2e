// One run of the board as the command line asked for it: the board, the console checks, the output
// files and the instruments are set up by the constructor; run() goes through the slices of
// simulated time (or serves GDB) and returns the facts that classify() turns into the exit code
// and the result lines.
#pragma once

#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_instruments.hpp"
#include "board.hpp"
#include "command_line.hpp"
#include "console_output.hpp"
#include "named_console.hpp"
#include "corvane/sim/bench/gdb_server.hpp"
#include "corvane/sim/console_checks.hpp"
#include "outcome.hpp"
#include "run_report.hpp"
#include "trace_gate.hpp"

namespace corvane::app {

// Input the run cannot use (the image, the scenario, a pattern, an output path): one line, exit 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RunSession {
 public:
  // `interrupted` holds the signal that asks the run to end (set by the signal handler), or 0.
  // Throws UsageError.
  RunSession(const CommandLine& options, const volatile std::sig_atomic_t& interrupted);
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  RunFacts run();

  const sim::ConsoleChecks& checks() const { return checks_; }
  sim::Board& board() { return *built_.board; }
  std::ofstream& report_file() { return report_out_; }
  // With nodes: every board (the receiver first) as the report shows it; empty without.
  std::vector<NodeSummary> node_summaries() const;
  // With nodes: what each node's radio sent (print_node_summary).
  void print_node_summary(std::ostream& out) const { app::print_node_summary(out, built_.nodes); }

 private:
  // When the run ends: --for, --timeout, the default limit for expectations, or never.
  struct Limit {
    sim::SimTime end;
    bool stop_when_held;
    std::string name;
  };
  // With nodes, each board (the receiver first) and where its console and instruments go.
  struct ShownBoard {
    sim::Board* board;
    std::string name;
    std::unique_ptr<NamedConsole> console;          // nullptr: only on its pty, or nowhere
    std::unique_ptr<BenchInstruments> instruments;  // a node's pty and waveform
  };

  void open_outputs();
  void start_instruments();
  void show_nodes();
  Limit limit() const;
  void watch_console(bool stop_when_held);
  void watch_console_of(std::size_t index, sim::Board& board, bool stop_when_held);
  void run_slices(const Limit& limit);
  RunFacts facts(const Limit& limit);
  // One time for every board; with nodes, the lockstep's.
  sim::SimTime now() const;
  sim::RunOutcome run_slice(sim::SimTime slice);
  void after_slice(bool running);
  sim::Board& board_named(const std::string& name, const char* option);

  const CommandLine& options_;
  const volatile std::sig_atomic_t& interrupted_;
  BuiltBoard built_;
  sim::ConsoleChecks checks_;
  std::ofstream report_out_;
  std::ofstream trace_file_;
  TraceGate gate_{std::cerr};
  std::ostream gated_{&gate_};
  std::unique_ptr<BenchInstruments> instruments_;
  std::unique_ptr<sim::GdbServer> gdb_;
  std::vector<ShownBoard> shown_;  // with nodes only
  std::size_t faulted_board_ = 0;  // with nodes: the board whose fault ended the run
  ConsoleOutput console_;
  std::optional<sim::SimTime> held_all_at_;  // every expectation held, or a fail text appeared
  bool step_late_ = false;                   // a step's `within` ran out
  sim::RunOutcome outcome_ = sim::RunOutcome::elapsed;
};

}  // namespace corvane::app
