#include "board.hpp"

#include <iostream>

namespace corvane::app {

Board build_board(const RunOptions& options) {
  Board board;
  board.machine = std::make_unique<sim::Machine>(&std::cerr);
  for (sim::TraceCategory category : options.traces) board.machine->diagnostics().enable(category);
  board.machine->set_ram_fill(options.ram_seed);
  if (options.image.empty()) {
    board.machine->start_erased();  // --gdb without an image: the debugger loads one
  } else {
    board.machine->load(options.image);
  }
  if (options.miso_high) {
    // No transceiver fitted: the bus sees a floating MISO held by a pull.
    board.spi_device = std::make_unique<sim::AbsentSpiDevice>(*options.miso_high);
    board.machine->peripherals().attach_spi_device(board.spi_device.get());
    return board;
  }
  // The nRF24L01+ on SPI1 (CSN PA4, CE PA8, IRQ PB0); the air is quiet without a scenario.
  board.radio = std::make_unique<sim::radio::BoardRadio>(
      board.machine->peripherals(), board.machine->scheduler(), board.machine->diagnostics());
  if (options.scenario) {
    board.scenario = sim::radio::load_scenario(*options.scenario);
    board.radio->add_transmitters(board.scenario);
  }
  return board;
}

}  // namespace corvane::app
