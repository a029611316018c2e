// corvane-sim [IMAGE] [--for 10s] [--miso high|low] [--timestamps] [--trace spi,pins,irq,clock,radio,mmio]
//             [--scenario FILE] [--radio-state]
//             [--expect TEXT]... [--expect-regex RE]... [--until TEXT] [--fail TEXT]...
//             [--fail-regex RE]... [--timeout DURATION] [--report FILE] [--trace-file FILE]
//             [--version]
//             [--vcd FILE [--vcd-from TIME]] [--realtime] [--pty [--pty-link PATH]]
//             [--console-tcp PORT] [--gdb [PORT] [--gdb-reconnect]]
//             [--ram-fill SEED|zero]
//
// Runs the firmware image on the simulated board. The console (USART2) goes to stdout byte for
// byte; traces, warnings, faults, the result line and, with the radio, the transmitter summary go
// to stderr. Exit codes: see kExit* below and --help.
#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "board.hpp"
#include "corvane/sim/console_checks.hpp"
#include "bench_instruments.hpp"
#include "bench_options.hpp"
#include "corvane/sim/bench/console_port.hpp"
#include "corvane/sim/bench/gdb_server.hpp"
#include "corvane/sim/duration.hpp"
#include "corvane/sim/time_format.hpp"
#include "fault_report.hpp"
#include "output_path.hpp"
#include "run_report.hpp"
#include "trace_gate.hpp"
#include "version.hpp"

namespace {

using corvane::app::RunOptions;
namespace sim = corvane::sim;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFault = 2;
constexpr int kExitTimeout = 3;   // an expectation not held in time
constexpr int kExitFailText = 4;  // the console showed a --fail text
constexpr int kExitStuck = 5;     // the firmware polled a status nothing could change
// A run that waits for text and was given neither --for nor --timeout ends here.
constexpr sim::SimTime kDefaultLimit = 30 * sim::kSecond;
// The run goes in slices of simulated time so that Ctrl-C ends it cleanly (the VCD gets written).
constexpr sim::SimTime kSlice = 100 * sim::kMillisecond;
// With --realtime the slices are short, so the console flows smoothly and input is taken promptly.
constexpr sim::SimTime kRealtimeSlice = 2 * sim::kMillisecond;
// The firmware's longest line takes 9 ms at 115200 bit/s.
constexpr sim::SimTime kLineGrace = 50 * sim::kMillisecond;

volatile std::sig_atomic_t interrupted = 0;

bool same_file(int a, int b) {
  struct stat first {
  }, second{};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int usage_error(const std::string& message) {
  std::cerr << "corvane-sim: error: " << message << '\n';
  return kExitUsage;
}

bool parse_traces(const std::string& list, std::vector<sim::TraceCategory>& out, std::string& bad) {
  constexpr sim::TraceCategory kAll[] = {sim::TraceCategory::spi,   sim::TraceCategory::pins,
                                         sim::TraceCategory::irq,   sim::TraceCategory::clock,
                                         sim::TraceCategory::radio, sim::TraceCategory::mmio};
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    const auto* found = std::find_if(std::begin(kAll), std::end(kAll),
                                     [&](sim::TraceCategory c) { return sim::Diagnostics::name(c) == name; });
    if (found == std::end(kAll)) {
      bad = name;
      return false;
    }
    out.push_back(*found);
    start = comma + 1;
  }
  return true;
}

// Console bytes to stdout as they come, optionally each line prefixed with the simulated time.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(bool timestamps) : timestamps_(timestamps) {}
  // False once stdout cannot take the bytes (a full disk, a closed pipe): the run should end.
  bool put(std::uint8_t byte, sim::SimTime when) {
    if (error_ != 0) return false;
    if (timestamps_ && at_line_start_) std::fputs(sim::time_stamp(when).c_str(), stdout);
    std::fputc(byte, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) error_ = errno != 0 ? errno : EIO;
    at_line_start_ = byte == '\n';
    return error_ == 0;
  }
  // The reason stdout failed, or 0.
  int error() const { return error_; }

 private:
  bool timestamps_;
  bool at_line_start_ = true;
  int error_ = 0;
};

int run(int argc, char** argv) {
  // Ctrl-C or a kill ends the run at the next slice, so the waveform file and the terminals are
  // closed properly; also when it comes while the board is still being built.
  std::signal(SIGINT, [](int) { interrupted = 1; });
  std::signal(SIGTERM, [](int) { interrupted = 1; });
  // A reader that goes away is a write error on stdout (reported below), not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  RunOptions options;
  options.image = CORVANE_DEFAULT_IMAGE;
  std::string duration_text, miso_text, trace_text;

  CLI::App cli{
      "Runs the Corvane firmware image on a simulated STM32L476 board and shows its USART2 console."};
  cli.add_option("IMAGE", options.image, "firmware image (ELF)")->capture_default_str();
  auto* for_option = cli.add_option("--for", duration_text,
                                    "simulated time to run, e.g. 10s, 250ms, 500us, 2.5s (default: no limit)")
                         ->type_name("DURATION");
  auto* miso_option = cli.add_option("--miso", miso_text, "no transceiver fitted: MISO held high or low")
                          ->check(CLI::IsMember({"high", "low"}))
                          ->type_name("LEVEL");
  cli.add_flag("--timestamps", options.timestamps,
               "prefix each console line with the simulated time in seconds");
  cli.add_option("--trace", trace_text,
                 "trace categories on stderr: spi,pins,irq,clock,radio,mmio (every register access)")
      ->type_name("LIST");
  cli.add_option("--scenario", options.scenario,
                 "transmitters on the air, a TOML file (see scenarios/demo.toml)")
      ->type_name("FILE")
      ->excludes(miso_option);
  cli.add_flag("--radio-state", options.radio_state,
               "print the radio chip's registers and FIFOs on stderr at the end of the run")
      ->excludes(miso_option);
  corvane::app::BenchOptions bench;
  corvane::app::add_bench_options(cli, bench);
  std::string ram_text;
  cli.add_option("--ram-fill", ram_text,
                 "RAM at power-on: a pattern from this seed (default " +
                     std::to_string(sim::Machine::kDefaultRamSeed) + "), or zero")
      ->type_name("SEED|zero");
  // Checks on the console, in simulated time. The expectations keep the order of the command line
  // across the three options (read from parse_order() below).
  struct PatternOption {
    CLI::Option* option;
    sim::ConsolePattern::Kind kind;
    bool expectation;
  };
  const auto pattern_option = [&](const char* name, const char* type, const char* help) {
    return cli.add_option(name)->description(help)->type_name(type)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll);
  };
  const PatternOption pattern_options[] = {
      {pattern_option("--expect", "TEXT",
                      "the console must show TEXT, after the expectation before it (repeatable; replaces the "
                      "scenario's [[expect]] steps)"),
       sim::ConsolePattern::Kind::text, true},
      {pattern_option(
           "--expect-regex", "RE",
           "a console line must match RE (ECMAScript), after the expectation before it (repeatable)"),
       sim::ConsolePattern::Kind::regex, true},
      {pattern_option("--until", "TEXT",
                      "like --expect TEXT, and the run ends once every expectation held, even with --for"),
       sim::ConsolePattern::Kind::text, true},
      {pattern_option("--fail", "TEXT",
                      "end the run with exit 4 if the console ever shows TEXT (repeatable)"),
       sim::ConsolePattern::Kind::text, false},
      {pattern_option("--fail-regex", "RE",
                      "end the run with exit 4 if a console line matches RE (repeatable)"),
       sim::ConsolePattern::Kind::regex, false},
  };
  std::string timeout_text;
  cli.add_option("--timeout", timeout_text,
                 "simulated time to wait for the expectations; the run ends once all held "
                 "(default: 30s when there are expectations and no --for)")
      ->type_name("DURATION");
  std::string report_path, trace_file_path;
  cli.add_option("--trace-file", trace_file_path, "send traces and warnings to FILE instead of stderr")
      ->type_name("FILE");
  cli.add_option(
         "--report", report_path,
         "write the run as JSON: exit reason, end time, console, expectations, transmitters, warnings")
      ->type_name("FILE");
  bool show_version = false;
  cli.add_flag("--version", show_version,
               "print the version and the git revision it was built from, and exit");
  cli.footer(
      "Exit codes: 0 the run ended as asked (time elapsed, or every expectation held), 1 bad command "
      "line, image or scenario, 2 the firmware faulted, 3 an expectation not held in time (--for, "
      "--timeout, a step's 'within', or the default limit of 30 s simulated), 4 a --fail text "
      "appeared, 5 the firmware got stuck polling a status that nothing could change.");

  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return cli.exit(help);
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }
  if (show_version) {
    std::cout << "corvane-sim " << corvane::app::version() << " (git " << corvane::app::revision() << ")\n";
    return kExitOk;
  }

  if (for_option->count() > 0) {
    const auto duration = sim::parse_duration(duration_text);
    if (!duration) {
      return usage_error("--for: '" + duration_text +
                         "' is not a duration (examples: 10s, 250ms, 500us, 2.5s)");
    }
    options.duration = *duration;
    options.run_forever = false;
  }
  if (ram_text == "zero") {
    options.ram_seed.reset();
  } else if (!ram_text.empty()) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long seed = std::strtoull(ram_text.c_str(), &end, 0);
    if (errno != 0 || end == ram_text.c_str() || *end != '\0' || ram_text.front() == '-') {
      return usage_error("--ram-fill: '" + ram_text + "' is neither a seed (a number) nor zero");
    }
    options.ram_seed = seed;
  }
  if (!miso_text.empty()) options.miso_high = miso_text == "high";
  std::optional<sim::SimTime> timeout;
  if (!timeout_text.empty()) {
    if (for_option->count() > 0) return usage_error("--timeout and --for exclude each other");
    timeout = sim::parse_duration(timeout_text);
    if (!timeout) {
      return usage_error("--timeout: '" + timeout_text +
                         "' is not a duration (examples: 10s, 250ms, 500us, 2.5s)");
    }
  }
  std::vector<sim::ConsolePattern> expectations, fails;
  const bool until_given = cli.count("--until") > 0;
  {
    std::map<const CLI::Option*, std::size_t> used;
    for (const CLI::Option* given : cli.parse_order()) {
      for (const PatternOption& p : pattern_options) {
        if (p.option != given) continue;
        const std::size_t index = used[given]++;
        if (index >= given->results().size()) continue;
        std::string origin = given->get_name();
        if (given->count() > 1) origin += " #" + std::to_string(index + 1);
        (p.expectation ? expectations : fails)
            .push_back({p.kind, given->results()[index], std::nullopt, std::move(origin)});
      }
    }
  }
  if (!trace_text.empty()) {
    std::string bad;
    if (!parse_traces(trace_text, options.traces, bad)) {
      return usage_error("--trace: unknown category '" + bad + "' (spi, pins, irq, clock, radio, mmio)");
    }
  }

  std::vector<std::string> inputs{options.image};
  if (options.scenario) inputs.push_back(*options.scenario);
  if (const std::string problem = corvane::app::check_bench_options(bench, inputs); !problem.empty())
    return usage_error(problem);
  // A debugger with no image named starts the board with erased flash; GDB's load programs it.
  if (bench.gdb && cli.get_option("IMAGE")->count() == 0) options.image.clear();

  corvane::app::BuiltBoard built;
  try {
    built = corvane::app::build_board(options);
  } catch (const sim::ImageError& error) {
    return usage_error(error.what());
  } catch (const sim::radio::ScenarioError& error) {
    return usage_error(error.what());
  }
  sim::Board& board = *built.board;
  sim::Machine& machine = board.machine();

  // The checks: expectations from the command line replace the scenario's [[expect]] steps (one
  // ordered list, from one place); fail texts from both apply.
  sim::ConsoleChecks checks;
  try {
    if (expectations.empty()) expectations = built.scenario.expectations;
    for (auto& e : expectations) checks.expect(std::move(e));
    for (const auto& f : built.scenario.fails) checks.fail_on(f);
    for (auto& f : fails) checks.fail_on(std::move(f));
  } catch (const sim::ConsoleCheckError& error) {
    return usage_error(error.what());
  }
  const bool waiting = !checks.expectations().empty();
  if (timeout && !waiting) {
    return usage_error(
        "--timeout: nothing to wait for (give --expect, --expect-regex, --until or a scenario with "
        "[[expect]] steps); --for runs for a fixed time");
  }

  // Output files go only where asked, and never over an input.
  std::ofstream report_out;
  if (!report_path.empty()) {
    std::string error;
    if (!corvane::app::output_path_allowed(report_path, {options.image, options.scenario.value_or("")},
                                           error))
      return usage_error("--report: " + error);
    report_out.open(report_path, std::ios::binary | std::ios::trunc);
    if (!report_out) return usage_error("--report: cannot write " + report_path);
  }
  // Traces and warnings: to --trace-file, or to stderr without splitting a console line.
  corvane::app::TraceGate gate(std::cerr);
  std::ostream gated(&gate);
  std::ofstream trace_file;
  if (!trace_file_path.empty()) {
    std::string error;
    if (!corvane::app::output_path_allowed(
            trace_file_path, {options.image, options.scenario.value_or(""), report_path}, error))
      return usage_error("--trace-file: " + error);
    trace_file.open(trace_file_path, std::ios::binary | std::ios::trunc);
    if (!trace_file) return usage_error("--trace-file: cannot write " + trace_file_path);
    machine.diagnostics().set_sink(&trace_file);
  } else {
    machine.diagnostics().set_sink(&gated);
  }

  std::unique_ptr<corvane::app::BenchInstruments> instruments;
  std::unique_ptr<sim::GdbServer> gdb;
  try {
    instruments = std::make_unique<corvane::app::BenchInstruments>(board, bench, std::cerr);
    if (bench.gdb) gdb = std::make_unique<sim::GdbServer>(machine, *bench.gdb);
  } catch (const sim::VcdError& error) {
    return usage_error(error.what());
  } catch (const sim::ConsolePortError& error) {
    return usage_error(error.what());
  } catch (const sim::GdbServerError& error) {
    return usage_error(error.what());
  }

  // --for runs that long; --timeout, the default limit and --until end the run once every
  // expectation held. A fail text always ends it.
  sim::SimTime end = std::numeric_limits<sim::SimTime>::max();
  bool stop_when_held = until_given;
  const char* limit_name = "--for";
  if (!options.run_forever) {
    end = options.duration;
  } else if (timeout) {
    end = *timeout;
    stop_when_held = true;
    limit_name = "--timeout";
  } else if (waiting) {
    end = kDefaultLimit;
    stop_when_held = true;
    limit_name = "the default limit; --timeout or --for changes it";
  }

  ConsoleOutput console(options.timestamps);
  // The checks keep what they need of the console; the machine need not keep it at all.
  board.set_console_capacity(0);
  // Once every expectation held, or a fail text appeared, the run still shows the rest of that
  // console line (at most kLineGrace more), so that the terminal and the report do not end in
  // half a line.
  std::optional<sim::SimTime> held_all_at;
  board.on_console([&](std::uint8_t byte, sim::SimTime when) {
    if (!console.put(byte, when)) machine.request_stop();
    instruments->console_byte(byte);
    gate.console_byte(static_cast<char>(byte));
    const std::size_t held_before = checks.held();
    checks.put(static_cast<char>(byte), when);
    // The run loop sets its next stop at the new step's deadline.
    if (checks.held() != held_before && checks.deadline()) machine.request_stop();
    if (!held_all_at && (checks.fail_hit() || (stop_when_held && waiting && checks.all_held()))) {
      held_all_at = when;
    }
    if (held_all_at && byte == '\n') machine.request_stop();
  });

  instruments->wait_for_terminal(interrupted);
  checks.start_at(machine.now());
  sim::RunOutcome outcome = sim::RunOutcome::elapsed;
  bool step_late = false;  // a step's `within` ran out
  if (gdb) {
    std::cerr << "corvane-sim: GDB server on 127.0.0.1:" << gdb->port()
              << ", board halted at the reset vector" << std::endl;
    gdb->serve(
        interrupted, [&](bool running) { instruments->after_slice(running); }, bench.gdb_reconnect);
    if (machine.fault()) outcome = sim::RunOutcome::fault;
  }
  const sim::SimTime run_slice = bench.realtime ? kRealtimeSlice : kSlice;
  while (!gdb && !interrupted && console.error() == 0 && machine.now() < end) {
    sim::SimTime slice = std::min(end - machine.now(), run_slice);
    if (held_all_at) {
      if (machine.now() >= *held_all_at + kLineGrace) break;
      slice = std::min(slice, *held_all_at + kLineGrace - machine.now());
    }
    if (const auto deadline = checks.deadline()) {
      if (*deadline <= machine.now()) {
        step_late = true;
        break;
      }
      slice = std::min(slice, *deadline - machine.now());
    }
    outcome = machine.run_for(slice);
    instruments->after_slice(true);
    if (outcome == sim::RunOutcome::stopped && !held_all_at) continue;  // a step held: new deadline
    if (outcome != sim::RunOutcome::elapsed) break;
  }
  if (const auto deadline = checks.deadline(); checks.late() || (deadline && *deadline <= machine.now()))
    step_late = true;

  std::fflush(stdout);
  machine.diagnostics().summarize();
  gate.release();
  // The result lines start on a line of their own where stdout and stderr share a terminal.
  if (gate.console_mid_line() && same_file(STDOUT_FILENO, STDERR_FILENO)) std::cerr << '\n';
  int status = kExitOk;
  std::string reason = interrupted ? "interrupted" : "time elapsed";
  std::optional<std::string> fault;
  if (console.error() != 0) {
    std::cerr << "corvane-sim: error: cannot write the console to stdout: " << std::strerror(console.error())
              << '\n';
    status = kExitUsage;
    reason = "console write error";
  } else if (outcome == sim::RunOutcome::fault) {
    const sim::SourceLines source_lines(options.image);
    fault = corvane::app::fault_headline(machine, source_lines);
    std::cerr << corvane::app::fault_report(machine, source_lines);
    status = kExitFault;
    reason = "fault";
  } else if (const auto& hit = checks.fail_hit()) {
    std::cerr << "fail: the console showed \"" << hit->pattern.pattern << "\" (" << hit->pattern.origin
              << ") at " << sim::format_seconds(hit->when) << " s in the line \"" << hit->line << "\"\n";
    status = kExitFailText;
    reason = "fail text";
  } else if (const auto& stuck = machine.stuck_poll()) {
    // The run idled to its end; whatever it waited for could not come.
    std::cerr << "stuck: " << stuck->line << '\n';
    status = kExitStuck;
    reason = "stuck";
  }
  if (waiting) {
    const auto& all = checks.expectations();
    std::cerr << "expect: " << checks.held() << " of " << all.size() << " held";
    if (checks.held() > 0)
      std::cerr << " (last at " << sim::format_seconds(*all[checks.held() - 1].held_at) << " s)";
    if (const auto* unmet = checks.first_unmet();
        unmet != nullptr && (status == kExitOk || status == kExitStuck) && !interrupted && !gdb) {
      std::cerr << "; ";
      if (status == kExitStuck) {
        std::cerr << "stuck since " << sim::format_seconds(machine.stuck_poll()->since) << " s ("
                  << machine.stuck_poll()->subject << ")";
      } else if (step_late) {
        std::cerr << "not within " << sim::format_seconds(*unmet->pattern.within) << " s of the step before";
      } else {
        std::cerr << "timeout at " << sim::format_seconds(machine.now()) << " s (" << limit_name << ")";
      }
      std::cerr << ", waiting for "
                << (unmet->pattern.kind == sim::ConsolePattern::Kind::regex ? "a line matching " : "") << "\""
                << unmet->pattern.pattern << "\" (" << unmet->pattern.origin << ")\n"
                << "expect: the console's last line was \"" << checks.last_line() << "\"";
      if (status == kExitOk) {
        status = kExitTimeout;
        reason = "timeout";
      }
    } else if (unmet == nullptr && status == kExitOk) {
      reason = "expectations held";
    }
    std::cerr << '\n';
  }
  if (board.radio() != nullptr) board.radio()->report(std::cerr, options.radio_state);
  {
    std::string error;
    if (!instruments->finish(error)) {
      std::cerr << "corvane-sim: error: " << error << '\n';
      if (status == kExitOk) status = kExitUsage;
    }
  }
  if (report_out.is_open()) {
    corvane::app::RunSummary summary;
    summary.exit_code = status;
    summary.reason = reason;
    summary.image = options.image;
    summary.end = machine.now();
    summary.checks = &checks;
    summary.air = board.radio() != nullptr ? &board.radio()->air() : nullptr;
    summary.diagnostics = &machine.diagnostics();
    summary.fault = fault;
    if (const auto& stuck = machine.stuck_poll()) summary.stuck = stuck->line;
    report_out << corvane::app::report_json(summary);
    report_out.flush();
    if (!report_out) {
      std::cerr << "corvane-sim: error: --report: cannot write " << report_path << '\n';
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
