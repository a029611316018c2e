#include "board.hpp"

#include <iostream>

#include "corvane/sim/board/corvane_board.hpp"

namespace corvane::app {

BuiltBoard build_board(const RunOptions& options) {
  BuiltBoard built;
  built.board = std::make_unique<sim::Board>(sim::kCorvaneBoard, &std::cerr);
  sim::Machine& machine = built.board->machine();
  for (sim::TraceCategory category : options.traces) machine.diagnostics().enable(category);
  machine.set_ram_fill(options.ram_seed);
  if (options.image.empty()) {
    machine.start_erased();  // --gdb without an image: the debugger loads one
  } else {
    machine.load(options.image);
  }
  if (options.miso_high) {
    // No transceiver fitted: the bus sees a floating MISO held by a pull.
    built.absent_chip = std::make_unique<sim::AbsentSpiDevice>(*options.miso_high);
    built.board->fit_spi_device(built.absent_chip.get());
    return built;
  }
  sim::radio::BoardRadio& radio = built.board->fit_radio();  // the air is quiet without a scenario
  if (options.scenario) built.scenario = sim::radio::load_scenario(*options.scenario);
  if (options.air_seed) built.scenario.air.seed = *options.air_seed;
  radio.add_transmitters(built.scenario);
  return built;
}

}  // namespace corvane::app
