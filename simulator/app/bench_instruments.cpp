#include "bench_instruments.hpp"

#include <algorithm>
#include <limits>
#include <ostream>
#include <thread>

#include "corvane/sim/bench/pty_console.hpp"
#include "corvane/sim/bench/tcp_console.hpp"

namespace corvane::app {

namespace {

// How long the end of a run waits for a terminal to read the console's last bytes.
constexpr std::chrono::milliseconds kDrainLimit{2000};
// How often --console-wait looks for a terminal, and how long it lets one settle.
constexpr std::chrono::milliseconds kTerminalPoll{20};
constexpr std::chrono::milliseconds kTerminalSettle{200};

sim::views::ViewPaths view_paths(const ViewOptions& options) {
  sim::views::ViewPaths paths;
  paths.capture = options.pcap;
  paths.timeline = options.timeline;
  paths.timeline_from = options.timeline_from;
  if (options.timeline_for &&
      *options.timeline_for <= std::numeric_limits<sim::SimTime>::max() - options.timeline_from)
    paths.timeline_until = options.timeline_from + *options.timeline_for;
  return paths;
}

}  // namespace

BenchInstruments::BenchInstruments(sim::Board& board, const BenchOptions& options, std::ostream& log,
                                   std::string_view name)
    : board_(board),
      machine_(board.machine()),
      realtime_(options.realtime),
      console_wait_(options.console_wait),
      log_(log) {
  if (options.vcd) waveform_ = std::make_unique<sim::BoardWaveform>(board, *options.vcd, options.vcd_from);
  if (options.views.pcap || options.views.timeline)
    views_ = std::make_unique<sim::views::BoardViews>(board, view_paths(options.views));
  if (options.pty) {
    auto pty = std::make_unique<sim::PtyConsole>(options.pty_link);
    log << "corvane-sim: " << (name.empty() ? std::string() : std::string(name) + "'s ") << "console on "
        << pty->path();
    if (!options.pty_link.empty()) log << " (" << options.pty_link << ")";
    log << '\n' << std::flush;
    ports_.push_back(std::move(pty));
  }
  if (options.console_tcp) {
    auto tcp = std::make_unique<sim::TcpConsole>(*options.console_tcp);
    log << "corvane-sim: console on 127.0.0.1:" << tcp->port() << '\n' << std::flush;
    ports_.push_back(std::move(tcp));
  }
}

bool BenchInstruments::wait_for_terminal(const volatile std::sig_atomic_t& interrupted) {
  if (!console_wait_) return true;
  log_ << "corvane-sim: waiting for a terminal on the console (--console-wait)" << std::endl;
  const auto attached = [this] {
    return std::any_of(ports_.begin(), ports_.end(),
                       [](const auto& port) { return port->terminal_attached(); });
  };
  while (!attached()) {
    if (interrupted) return false;
    std::this_thread::sleep_for(kTerminalPoll);
  }
  // A terminal program sets the port up and flushes it just after opening it: the board starts
  // once that is done, so that its first line is not flushed away.
  std::this_thread::sleep_for(kTerminalSettle);
  return !interrupted;
}

void BenchInstruments::console_byte(std::uint8_t byte) {
  for (auto& port : ports_) port->put(byte);
}

void BenchInstruments::after_slice(bool running) {
  std::string typed;
  for (auto& port : ports_) port->exchange(typed);
  for (char c : typed) board_.console_usart().receive(static_cast<std::uint8_t>(c));
  if (waveform_) waveform_->flush();
  if (views_) views_->flush();
  if (!realtime_) return;
  if (!running) {
    pacer_.pause();
    paced_ = false;
    return;
  }
  if (!paced_) {
    pacer_.start(machine_.now());
    paced_ = true;
  }
  pacer_.pace(machine_.now());
}

bool BenchInstruments::finish(std::string& error) {
  for (auto& port : ports_) port->drain(kDrainLimit);
  bool ok = !waveform_ || waveform_->close(error);
  if (views_ && !views_->close(error)) ok = false;
  return ok;
}

}  // namespace corvane::app
