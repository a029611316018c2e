#include "run_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    if (built_.shared) {
      std::vector<std::string> names{sim::radio::kReceiverName};
      for (const NodeBoard& node : built_.nodes) names.push_back(node.config.name);
      checks_.set_consoles(std::move(names));
    }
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
  show_nodes();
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
  }
  std::ostream* sink = trace_file_.is_open() ? static_cast<std::ostream*>(&trace_file_) : &gated_;
  machine.diagnostics().set_sink(sink);
  if (built_.shared) {
    built_.shared->diagnostics.set_sink(sink);
    for (NodeBoard& node : built_.nodes) node.board->machine().diagnostics().set_sink(sink);
  }
}

sim::Board& RunSession::board_named(const std::string& name, const char* option) {
  if (name.empty() || name == sim::radio::kReceiverName) return *built_.board;
  for (NodeBoard& node : built_.nodes)
    if (node.config.name == name) return *node.board;
  throw UsageError(std::string(option) + ": no node named '" + name + "'" +
                   (built_.nodes.empty() ? " (a scenario's [[node]] tables add them)" : ""));
}

void RunSession::start_instruments() {
  try {
    // --vcd NODE=FILE shows that node's wires instead of the receiver's.
    BenchOptions receiver_bench = options_.bench;
    if (&board_named(options_.bench.vcd_node, "--vcd") != built_.board.get()) receiver_bench.vcd.reset();
    instruments_ = std::make_unique<BenchInstruments>(*built_.board, receiver_bench, std::cerr);
    if (options_.bench.gdb) {
      sim::Board& debugged = board_named(options_.bench.gdb_node, "--gdb");
      gdb_ = std::make_unique<sim::GdbServer>(debugged.machine(), *options_.bench.gdb);
      if (built_.shared) {
        // Every board runs while the debugged one does, and stands still while it is halted.
        sim::BoardLockstep& lockstep = built_.shared->lockstep;
        for (std::size_t i = 0; i < lockstep.size(); ++i)
          if (&lockstep.machine(i) == &debugged.machine()) lockstep.set_debugged(i);
        gdb_->set_runner([&lockstep](sim::SimTime limit, std::uint64_t steps) {
          return lockstep.run_for(limit, steps).outcome;
        });
      }
    }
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

// With nodes every board's console is shown under its name: whole lines on stdout, or a file or a
// pty of its own; a node's --vcd goes with it.
void RunSession::show_nodes() {
  if (!built_.shared) return;
  const bool timestamps = options_.run.timestamps;
  shown_.push_back({built_.board.get(), sim::radio::kReceiverName,
                    NamedConsole::on_stdout(board_label(sim::radio::kReceiverName), timestamps), nullptr});
  for (NodeBoard& node : built_.nodes) {
    ShownBoard shown{node.board.get(), node.config.name, nullptr, nullptr};
    BenchOptions bench;
    if (options_.bench.vcd_node == node.config.name) {
      bench.vcd = options_.bench.vcd;
      bench.vcd_from = options_.bench.vcd_from;
    }
    try {
      switch (node.config.console) {
        case sim::radio::NodeConsole::prefixed:
          shown.console = NamedConsole::on_stdout(board_label(node.config.name), timestamps);
          break;
        case sim::radio::NodeConsole::file:
          shown.console = NamedConsole::to_file(node.config.console_file, timestamps);
          break;
        case sim::radio::NodeConsole::pty:
          bench.pty = true;
          break;
        case sim::radio::NodeConsole::off:
          break;
      }
      shown.instruments = std::make_unique<BenchInstruments>(*node.board, bench, std::cerr, node.config.name);
    } catch (const std::runtime_error& error) {
      throw UsageError(node.config.origin + ": node '" + node.config.name + "', console: " + error.what());
    }
    shown_.push_back(std::move(shown));
  }
}

sim::SimTime RunSession::now() const {
  return built_.shared ? built_.shared->lockstep.now() : built_.board->machine().now();
}

sim::RunOutcome RunSession::run_slice(sim::SimTime slice) {
  if (!built_.shared) return built_.board->machine().run_for(slice);
  const sim::BoardLockstep::Result result = built_.shared->lockstep.run_for(slice);
  if (result.outcome == sim::RunOutcome::fault) faulted_board_ = result.board;
  return result.outcome;
}

void RunSession::after_slice(bool running) {
  console_.flush();
  instruments_->after_slice(running);
  for (ShownBoard& shown : shown_)
    if (shown.instruments) shown.instruments->after_slice(running);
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
  watch_console_of(0, *built_.board, stop_when_held);
  for (std::size_t i = 0; i < built_.nodes.size(); ++i)
    watch_console_of(i + 1, *built_.nodes[i].board, stop_when_held);
}

void RunSession::watch_console_of(std::size_t index, sim::Board& board, bool stop_when_held) {
  sim::Machine& machine = board.machine();
  // The checks keep what they need of the console; the machine need not keep it at all.
  board.set_console_capacity(0);
  const bool waiting = !checks_.expectations().empty();
  board.on_console([this, index, &machine, stop_when_held, waiting](std::uint8_t byte, sim::SimTime when) {
    if (shown_.empty()) {
      if (!console_.put(byte, when)) machine.request_stop();
      instruments_->console_byte(byte);
      gate_.console_byte(static_cast<char>(byte));
    } else {
      // Whole lines: stdout is never left in the middle of one, so traces need not wait.
      ShownBoard& shown = shown_[index];
      if (shown.console && !shown.console->put(byte, when)) machine.request_stop();
      (index == 0 ? *instruments_ : *shown.instruments).console_byte(byte);
    }
    const std::size_t held_before = checks_.held();
    checks_.put(static_cast<char>(byte), when, index);
    // The run loop sets its next stop at the new step's deadline.
    if (checks_.held() != held_before && checks_.deadline()) machine.request_stop();
    if (!held_all_at_ && (checks_.fail_hit() || (stop_when_held && waiting && checks_.all_held())))
      held_all_at_ = when;
    if (held_all_at_ && byte == '\n') machine.request_stop();
  });
}

void RunSession::run_slices(const Limit& limit) {
  sim::Machine& machine = built_.board->machine();
  const sim::SimTime longest = options_.bench.realtime ? kRealtimeSlice : kSlice;
  const auto console_failed = [this] {
    return console_.error() != 0 || std::any_of(shown_.begin(), shown_.end(), [](const ShownBoard& b) {
             return b.console && b.console->error() != 0;
           });
  };
  while (interrupted_ == 0 && !console_failed() && now() < limit.end) {
    sim::SimTime slice = std::min(limit.end - now(), longest);
    if (held_all_at_) {
      if (now() >= *held_all_at_ + kLineGrace) break;
      slice = std::min(slice, *held_all_at_ + kLineGrace - now());
    }
    if (const auto deadline = checks_.deadline()) {
      if (*deadline <= now()) {
        step_late_ = true;
        break;
      }
      slice = std::min(slice, *deadline - now());
    }
    outcome_ = run_slice(slice);
    after_slice(true);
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
    std::cerr << "corvane-sim: GDB server on 127.0.0.1:" << gdb_->port() << ", "
              << (options_.bench.gdb_node.empty() ? std::string("board") : options_.bench.gdb_node)
              << " halted at the reset vector" << (built_.shared ? ", every board with it" : "") << std::endl;
    gdb_->serve(
        interrupted_, [this](bool running) { after_slice(running); }, options_.bench.gdb_reconnect);
    if (machine.fault()) outcome_ = sim::RunOutcome::fault;
    for (std::size_t i = 0; built_.shared && i < built_.shared->lockstep.size(); ++i) {
      if (built_.shared->lockstep.machine(i).fault()) {
        outcome_ = sim::RunOutcome::fault;
        faulted_board_ = i;
      }
    }
  } else {
    run_slices(limit);
  }
  return facts(limit);
}

RunFacts RunSession::facts(const Limit& limit) {
  sim::Machine& machine = built_.board->machine();
  int facts_console_error = 0;
  if (const auto deadline = checks_.deadline(); checks_.late() || (deadline && *deadline <= machine.now()))
    step_late_ = true;

  console_.flush();
  for (ShownBoard& shown : shown_)
    if (shown.console && !shown.console->finish() && facts_console_error == 0)
      facts_console_error = shown.console->error();
  // The lines that end the run start on a line of their own where stdout and stderr share a
  // terminal, also when the console's last line is unfinished.
  if (gate_.console_mid_line() && same_file(STDOUT_FILENO, STDERR_FILENO)) {
    std::cerr << '\n';
    gate_.console_byte('\n');
  }
  gate_.release();
  machine.diagnostics().summarize();
  for (NodeBoard& node : built_.nodes) node.board->machine().diagnostics().summarize();
  if (built_.shared) built_.shared->diagnostics.summarize();
  gate_.release();

  RunFacts facts;
  facts.end = now();
  facts.interrupted_by = interrupted_;
  facts.debugger_session = gdb_ != nullptr;
  facts.console_error = console_.error() != 0 ? console_.error() : facts_console_error;
  if (outcome_ == sim::RunOutcome::fault) {
    if (shown_.empty()) {
      const sim::SourceLines source_lines(options_.run.image);
      facts.fault = FaultFacts{fault_headline(machine, source_lines), fault_report(machine, source_lines)};
    } else {
      // The faulted board's lines, under its name.
      const sim::Machine& faulted = built_.shared->lockstep.machine(faulted_board_);
      const std::string& image =
          faulted_board_ == 0 ? options_.run.image : built_.nodes[faulted_board_ - 1].config.image;
      const std::string label = board_label(shown_[faulted_board_].name);
      const sim::SourceLines source_lines(image);
      std::string report;
      const std::string lines = fault_report(faulted, source_lines);
      for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        report += label + lines.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        at = end == std::string::npos ? lines.size() : end + 1;
      }
      facts.fault = FaultFacts{label + fault_headline(faulted, source_lines), report};
    }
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
  for (ShownBoard& shown : shown_)
    if (shown.instruments && !shown.instruments->finish(error) && facts.output_error.empty())
      facts.output_error = error;
  return facts;
}

std::vector<NodeSummary> RunSession::node_summaries() const {
  std::vector<NodeSummary> nodes;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const sim::Machine& machine = shown_[i].board->machine();
    NodeSummary node;
    node.name = shown_[i].name;
    node.image = i == 0 ? options_.run.image : built_.nodes[i - 1].config.image;
    node.console_bytes = checks_.bytes(i);
    node.console_lines = checks_.lines(i);
    node.end = machine.now();
    if (machine.fault()) node.fault = machine.fault_line();
    if (const auto& stuck = machine.stuck_poll()) node.stuck = stuck->line;
    node.diagnostics = &shown_[i].board->machine().diagnostics();
    if (const sim::radio::BoardRadio* radio = shown_[i].board->radio())
      node.sends = radio->chip().send_counts();
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace corvane::app
