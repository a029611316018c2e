#include "bench_instruments.hpp"

#include <ostream>

#include "corvane/sim/bench/pty_console.hpp"
#include "corvane/sim/bench/tcp_console.hpp"

namespace corvane::app {

namespace {

// How long the end of a run waits for a terminal to read the console's last bytes.
constexpr std::chrono::milliseconds kDrainLimit{2000};

}  // namespace

BenchInstruments::BenchInstruments(sim::Board& board, const BenchOptions& options, std::ostream& log)
    : board_(board), machine_(board.machine()), realtime_(options.realtime) {
  if (options.vcd) waveform_ = std::make_unique<sim::BoardWaveform>(board, *options.vcd, options.vcd_from);
  if (options.pty) {
    auto pty = std::make_unique<sim::PtyConsole>(options.pty_link);
    log << "corvane-sim: console on " << pty->path();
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

void BenchInstruments::console_byte(std::uint8_t byte) {
  for (auto& port : ports_) port->put(byte);
}

void BenchInstruments::after_slice(bool running) {
  std::string typed;
  for (auto& port : ports_) port->exchange(typed);
  for (char c : typed) board_.console_usart().receive(static_cast<std::uint8_t>(c));
  if (waveform_) waveform_->flush();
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
  return !waveform_ || waveform_->close(error);
}

}  // namespace corvane::app
