#include "board.hpp"

#include <iostream>

namespace corvane::app {

Board build_board(const RunOptions& options) {
  Board board;
  board.machine = std::make_unique<sim::Machine>(&std::cerr);
  for (sim::TraceCategory category : options.traces) board.machine->diagnostics().enable(category);
  board.machine->load(options.image);
  // No transceiver model yet: the bus sees a floating MISO, held high unless --miso low.
  board.spi_device = std::make_unique<sim::AbsentSpiDevice>(options.miso_high.value_or(true));
  board.machine->peripherals().attach_spi_device(board.spi_device.get());
  return board;
}

}  // namespace corvane::app
