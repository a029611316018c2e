// The board the command line builds: what is wired to the simulated MCU and how, from the options.
// Everything that decides which device sits on the SPI bus lives here and nowhere else.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/core/machine.hpp"
#include "corvane/sim/spi_device.hpp"

namespace corvane::app {

struct RunOptions {
  std::string image;
  sim::SimTime duration = 0;
  bool run_forever = true;           // no --for: run until interrupted (or --until)
  std::optional<bool> miso_high;     // --miso high|low: no chip fitted, MISO held by a pull
  std::optional<std::string> until;  // --until TEXT
  bool timestamps = false;
  std::vector<sim::TraceCategory> traces;
  std::optional<std::string> vcd;
};

// The machine with the image loaded and its SPI device attached. The device outlives the machine.
struct Board {
  std::unique_ptr<sim::SpiDevice> spi_device;
  std::unique_ptr<sim::Machine> machine;
};

// Throws sim::ImageError when the image cannot be loaded.
Board build_board(const RunOptions& options);

}  // namespace corvane::app
