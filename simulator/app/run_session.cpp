#include "run_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <limits>

#include "corvane/sim/bench/console_port.hpp"
#include "corvane/sim/core/source_lines.hpp"
#include "corvane/sim/views/view_file_error.hpp"
#include "fault_report.hpp"
#include "output_path.hpp"

namespace corvane::app {
namespace {

// A run that waits for text and was given neither --for nor --timeout ends here.
constexpr sim::SimTime kDefaultLimit = 30 * sim::kSecond;
// The run goes in slices of simulated time so that Ctrl-C ends it cleanly (the VCD gets written).
constexpr sim::SimTime kSlice = 100 * sim::kMillisecond;
// With --realtime the slices are short, so the console flows smoothly and input is taken promptly.
constexpr sim::SimTime kRealtimeSlice = 2 * sim::kMillisecond;
// The firmware's longest line takes 9 ms at 115200 bit/s.
constexpr sim::SimTime kLineGrace = 50 * sim::kMillisecond;
constexpr sim::SimTime kNoEnd = std::numeric_limits<sim::SimTime>::max();

bool same_file(int a, int b) {
  struct stat first {
  }, second{};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

RunSession::RunSession(const CommandLine& options, const volatile std::sig_atomic_t& interrupted)
    : options_(options),
      interrupted_(interrupted),
      // Byte by byte where a person watches the console as it comes.
      console_(options.run.timestamps, options.run.unbuffered || options.bench.realtime ||
                                           options.bench.pty || isatty(STDOUT_FILENO) != 0) {
  try {
    built_ = build_board(options.run);
  } catch (const sim::ImageError& error) {
    throw UsageError(error.what());
  } catch (const sim::radio::ScenarioError& error) {
    throw UsageError(error.what());
  }
  // Expectations from the command line replace the scenario's [[expect]] steps (one ordered list,
  // from one place); fail texts from both apply.
  try {
    auto expectations = options.checks.expectations;
    if (expectations.empty()) expectations = built_.scenario.expectations;
    for (auto& e : expectations) checks_.expect(std::move(e));
    for (const auto& f : built_.scenario.fails) checks_.fail_on(f);
    for (const auto& f : options.checks.fails) checks_.fail_on(f);
  } catch (const sim::ConsoleCheckError& error) {
    throw UsageError(error.what());
  }
  if (options.checks.timeout && checks_.expectations().empty()) {
    throw UsageError(
        "--timeout: nothing to wait for (give --expect, --expect-regex, --until or a scenario with "
        "[[expect]] steps); --for runs for a fixed time");
  }
  open_outputs();
  start_instruments();
}

RunSession::~RunSession() = default;

// Output files go only where asked, and never over an input. Traces and warnings go to
// --trace-file, or to stderr without splitting a console line.
void RunSession::open_outputs() {
  const RunOptions& run = options_.run;
  const OutputOptions& outputs = options_.outputs;
  sim::Machine& machine = built_.board->machine();
  std::string error;
  if (!outputs.report_path.empty()) {
    if (!output_path_allowed(outputs.report_path, {run.image, run.scenario.value_or("")}, error))
      throw UsageError("--report: " + error);
    report_out_.open(outputs.report_path, std::ios::binary | std::ios::trunc);
    if (!report_out_) throw UsageError("--report: cannot write " + outputs.report_path);
  }
  if (!outputs.trace_file_path.empty()) {
    if (!output_path_allowed(outputs.trace_file_path,
                             {run.image, run.scenario.value_or(""), outputs.report_path}, error))
      throw UsageError("--trace-file: " + error);
    trace_file_.open(outputs.trace_file_path, std::ios::binary | std::ios::trunc);
    if (!trace_file_) throw UsageError("--trace-file: cannot write " + outputs.trace_file_path);
    machine.diagnostics().set_sink(&trace_file_);
  } else {
    machine.diagnostics().set_sink(&gated_);
  }
}

void RunSession::start_instruments() {
  try {
    instruments_ = std::make_unique<BenchInstruments>(*built_.board, options_.bench, std::cerr);
    if (options_.bench.gdb)
      gdb_ = std::make_unique<sim::GdbServer>(built_.board->machine(), *options_.bench.gdb);
  } catch (const sim::VcdError& error) {
    throw UsageError(error.what());
  } catch (const sim::views::ViewFileError& error) {
    throw UsageError(error.what());
  } catch (const sim::ConsolePortError& error) {
    throw UsageError(error.what());
  } catch (const sim::GdbServerError& error) {
    throw UsageError(error.what());
  }
}

// --for runs that long; --timeout, the default limit and --until end the run once every
// expectation held. A fail text always ends it.
RunSession::Limit RunSession::limit() const {
  const bool waiting = !checks_.expectations().empty();
  if (!options_.run.run_forever) return {options_.run.duration, options_.checks.until, "--for"};
  if (options_.checks.timeout) return {*options_.checks.timeout, true, "--timeout"};
  if (waiting) return {kDefaultLimit, true, "the default limit; --timeout or --for changes it"};
  return {kNoEnd, options_.checks.until, "--for"};
}

// Once every expectation held, or a fail text appeared, the run still shows the rest of that
// console line (at most kLineGrace more), so that the terminal and the report do not end in half
// a line.
void RunSession::watch_console(bool stop_when_held) {
  sim::Board& board = *built_.board;
  sim::Machine& machine = board.machine();
  // The checks keep what they need of the console; the machine need not keep it at all.
  board.set_console_capacity(0);
  const bool waiting = !checks_.expectations().empty();
  board.on_console([this, &machine, stop_when_held, waiting](std::uint8_t byte, sim::SimTime when) {
    if (!console_.put(byte, when)) machine.request_stop();
    instruments_->console_byte(byte);
    gate_.console_byte(static_cast<char>(byte));
    const std::size_t held_before = checks_.held();
    checks_.put(static_cast<char>(byte), when);
    // The run loop sets its next stop at the new step's deadline.
    if (checks_.held() != held_before && checks_.deadline()) machine.request_stop();
    if (!held_all_at_ && (checks_.fail_hit() || (stop_when_held && waiting && checks_.all_held())))
      held_all_at_ = when;
    if (held_all_at_ && byte == '\n') machine.request_stop();
  });
}

void RunSession::run_slices(const Limit& limit) {
  sim::Machine& machine = built_.board->machine();
  const sim::SimTime run_slice = options_.bench.realtime ? kRealtimeSlice : kSlice;
  while (interrupted_ == 0 && console_.error() == 0 && machine.now() < limit.end) {
    sim::SimTime slice = std::min(limit.end - machine.now(), run_slice);
    if (held_all_at_) {
      if (machine.now() >= *held_all_at_ + kLineGrace) break;
      slice = std::min(slice, *held_all_at_ + kLineGrace - machine.now());
    }
    if (const auto deadline = checks_.deadline()) {
      if (*deadline <= machine.now()) {
        step_late_ = true;
        break;
      }
      slice = std::min(slice, *deadline - machine.now());
    }
    outcome_ = machine.run_for(slice);
    console_.flush();
    instruments_->after_slice(true);
    // A stuck firmware idles to the run's end at no cost; a run without an end ends now.
    if (machine.stuck_poll() && limit.end == kNoEnd) break;
    if (outcome_ == sim::RunOutcome::stopped && !held_all_at_) continue;  // a step held: new deadline
    if (outcome_ != sim::RunOutcome::elapsed) break;
  }
}

RunFacts RunSession::run() {
  sim::Machine& machine = built_.board->machine();
  const Limit limit = this->limit();
  watch_console(limit.stop_when_held);
  instruments_->wait_for_terminal(interrupted_);
  checks_.start_at(machine.now());
  if (gdb_) {
    std::cerr << "corvane-sim: GDB server on 127.0.0.1:" << gdb_->port()
              << ", board halted at the reset vector" << std::endl;
    gdb_->serve(
        interrupted_,
        [this](bool running) {
          console_.flush();
          instruments_->after_slice(running);
        },
        options_.bench.gdb_reconnect);
    if (machine.fault()) outcome_ = sim::RunOutcome::fault;
  } else {
    run_slices(limit);
  }
  return facts(limit);
}

RunFacts RunSession::facts(const Limit& limit) {
  sim::Machine& machine = built_.board->machine();
  if (const auto deadline = checks_.deadline(); checks_.late() || (deadline && *deadline <= machine.now()))
    step_late_ = true;

  console_.flush();
  // The lines that end the run start on a line of their own where stdout and stderr share a
  // terminal, also when the console's last line is unfinished.
  if (gate_.console_mid_line() && same_file(STDOUT_FILENO, STDERR_FILENO)) {
    std::cerr << '\n';
    gate_.console_byte('\n');
  }
  gate_.release();
  machine.diagnostics().summarize();
  gate_.release();

  RunFacts facts;
  facts.end = machine.now();
  facts.interrupted_by = interrupted_;
  facts.debugger_session = gdb_ != nullptr;
  facts.console_error = console_.error();
  if (outcome_ == sim::RunOutcome::fault) {
    const sim::SourceLines source_lines(options_.run.image);
    facts.fault = FaultFacts{fault_headline(machine, source_lines), fault_report(machine, source_lines)};
  }
  facts.fail = checks_.fail_hit();
  if (const auto& stuck = machine.stuck_poll())
    facts.stuck = StuckFacts{stuck->line, stuck->subject, stuck->since};
  if (!checks_.expectations().empty()) {
    ExpectationFacts e;
    e.held = checks_.held();
    e.total = checks_.expectations().size();
    if (e.held > 0) e.last_held_at = checks_.expectations()[e.held - 1].held_at;
    if (const auto* unmet = checks_.first_unmet()) e.first_unmet = unmet->pattern;
    e.step_late = step_late_;
    e.limit_name = limit.name;
    e.last_line = checks_.last_line();
    facts.expectations = std::move(e);
  }
  std::string error;
  if (!instruments_->finish(error)) facts.output_error = error;
  return facts;
}

}  // namespace corvane::app
