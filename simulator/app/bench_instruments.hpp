// The instruments the options asked for, set up around the board before the run and closed after
// it: the waveform file, the console's pseudo-terminal and TCP port, the wall-clock pacer. The run
// loop (or the GDB server) calls after_slice() between slices of simulated time.
#pragma once

#include <csignal>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "bench_options.hpp"
#include "corvane/sim/bench/board_waveform.hpp"
#include "corvane/sim/bench/console_port.hpp"
#include "corvane/sim/bench/wall_clock_pacer.hpp"
#include "corvane/sim/board/board.hpp"
#include "corvane/sim/views/board_views.hpp"

namespace corvane::app {

class BenchInstruments {
 public:
  // Opens what the options name and says on `log` where the terminal ports are (naming the board
  // `name` where there are several). Throws sim::VcdError, sim::views::ViewFileError or
  // sim::ConsolePortError when one cannot be had.
  BenchInstruments(sim::Board& board, const BenchOptions& options, std::ostream& log,
                   std::string_view name = {});

  // With --console-wait: waits until a terminal is on one of the console ports (or `interrupted`),
  // saying so on the log; false when interrupted.
  bool wait_for_terminal(const volatile std::sig_atomic_t& interrupted);
  // A byte the board sent on the console.
  void console_byte(std::uint8_t byte);
  // Between slices: console output out, typed input to the USART2 receiver, the waveform file
  // flushed, and with --realtime a wait for the wall clock (paused while the board is halted).
  void after_slice(bool running);
  // At the end: lets the terminals take the rest and closes the waveform file; false (and
  // `error`) when the file could not be written.
  bool finish(std::string& error);

 private:
  sim::Board& board_;
  sim::Machine& machine_;
  bool realtime_;
  std::unique_ptr<sim::BoardWaveform> waveform_;
  std::unique_ptr<sim::views::BoardViews> views_;
  std::vector<std::unique_ptr<sim::ConsolePort>> ports_;
  sim::WallClockPacer pacer_;
  bool paced_ = false;
  bool console_wait_ = false;
  std::ostream& log_;
};

}  // namespace corvane::app
