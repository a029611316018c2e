// corvane-sim [IMAGE] [--for 10s] [--miso high|low] [--until TEXT] [--timestamps]
//             [--trace spi,pins,irq,clock,radio,mmio] [--vcd FILE] [--scenario FILE] [--radio-state]
//             [--ram-fill SEED|zero]
//
// Runs the firmware image on the simulated board. The console (USART2) goes to stdout byte for
// byte; traces, warnings, faults and, with the radio, the transmitter summary go to stderr.
// Exit codes: 0 the run ended (--for elapsed, --until seen, or interrupted), 1 bad command line or
// image, 2 the firmware faulted (one line on stderr), 3 --until TEXT not seen within --for.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "board.hpp"
#include "corvane/sim/duration.hpp"
#include "corvane/sim/core/vcd_writer.hpp"

namespace {

using corvane::app::RunOptions;
namespace sim = corvane::sim;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFault = 2;
constexpr int kExitUntilMissed = 3;
// The run goes in slices of simulated time so that Ctrl-C ends it cleanly (the VCD gets written).
constexpr sim::SimTime kSlice = 100 * sim::kMillisecond;

volatile std::sig_atomic_t interrupted = 0;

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
    if (timestamps_ && at_line_start_) std::fprintf(stdout, "[%11.6f] ", sim::to_seconds(when));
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
  auto* until_option =
      cli.add_option("--until", "end the run once the console has shown TEXT (exit 3 if --for ends first)");
  std::string until_text;
  until_option->type_name("TEXT");
  until_option->each([&](const std::string& value) { until_text = value; });
  cli.add_flag("--timestamps", options.timestamps,
               "prefix each console line with the simulated time in seconds");
  cli.add_option("--trace", trace_text,
                 "trace categories on stderr: spi,pins,irq,clock,radio,mmio (every register access)")
      ->type_name("LIST");
  cli.add_option("--vcd", options.vcd,
                 "write the board's wires (CSN, CE, SCK, MOSI/MISO, IRQ, USART2 TX) as VCD")
      ->type_name("FILE");
  cli.add_option("--scenario", options.scenario,
                 "transmitters on the air, a TOML file (see scenarios/demo.toml)")
      ->type_name("FILE")
      ->excludes(miso_option);
  cli.add_flag("--radio-state", options.radio_state,
               "print the radio chip's registers and FIFOs on stderr at the end of the run")
      ->excludes(miso_option);
  std::string ram_text;
  cli.add_option("--ram-fill", ram_text,
                 "RAM at power-on: a pattern from this seed (default " +
                     std::to_string(sim::Machine::kDefaultRamSeed) + "), or zero")
      ->type_name("SEED|zero");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return cli.exit(help);
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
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
  if (until_option->count() > 0) options.until = until_text;
  if (!trace_text.empty()) {
    std::string bad;
    if (!parse_traces(trace_text, options.traces, bad)) {
      return usage_error("--trace: unknown category '" + bad + "' (spi, pins, irq, clock, radio, mmio)");
    }
  }

  corvane::app::Board board;
  try {
    board = corvane::app::build_board(options);
  } catch (const sim::ImageError& error) {
    return usage_error(error.what());
  } catch (const sim::radio::ScenarioError& error) {
    return usage_error(error.what());
  }
  sim::Machine& machine = *board.machine;
  std::unique_ptr<sim::VcdWriter> vcd;
  if (options.vcd) vcd = std::make_unique<sim::VcdWriter>(machine, *options.vcd);

  ConsoleOutput console(options.timestamps);
  // --until looks at the last bytes only; the machine need not keep the whole console either.
  std::string tail;
  bool until_seen = false;
  machine.set_console_capacity(options.until ? options.until->size() : 0);
  machine.on_console([&](std::uint8_t byte, sim::SimTime when) {
    if (!console.put(byte, when)) machine.request_stop();
    if (!options.until || until_seen) return;
    tail.push_back(static_cast<char>(byte));
    if (tail.size() > options.until->size()) tail.erase(0, tail.size() - options.until->size());
    if (tail == *options.until) {
      until_seen = true;
      machine.request_stop();
    }
  });
  std::signal(SIGINT, [](int) { interrupted = 1; });
  // A reader that goes away is a write error on stdout (reported below), not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  const sim::SimTime end = options.run_forever ? std::numeric_limits<sim::SimTime>::max() : options.duration;
  sim::RunOutcome outcome = sim::RunOutcome::elapsed;
  while (!interrupted && console.error() == 0 && machine.now() < end) {
    outcome = machine.run_for(std::min(end - machine.now(), kSlice));
    if (outcome != sim::RunOutcome::elapsed) break;
  }

  int status = kExitOk;
  if (console.error() != 0) {
    std::cerr << "corvane-sim: error: cannot write the console to stdout: " << std::strerror(console.error())
              << '\n';
    status = kExitUsage;
  } else if (outcome == sim::RunOutcome::fault) {
    std::fflush(stdout);
    std::cerr << machine.fault_line() << '\n';
    status = kExitFault;
  } else if (options.until && !until_seen && !interrupted) {
    std::fflush(stdout);
    std::cerr << "corvane-sim: the console did not show \"" << *options.until << "\" within "
              << sim::to_seconds(options.duration) << " s\n";
    status = kExitUntilMissed;
  }
  std::fflush(stdout);
  machine.diagnostics().summarize();
  if (board.radio) {
    board.radio->report(std::cerr, options.radio_state);
  }
  if (vcd) {
    std::string error;
    if (!vcd->finish(machine.now(), error)) {
      std::cerr << "corvane-sim: error: " << error << '\n';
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
