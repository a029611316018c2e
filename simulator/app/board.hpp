// The board the command line builds: what is wired to the simulated MCU and how, from the options.
// Everything that decides which device sits on the SPI bus lives here and nowhere else.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/core/machine.hpp"
#include "corvane/sim/radio/board_radio.hpp"
#include "corvane/sim/spi_device.hpp"

namespace corvane::app {

struct RunOptions {
  std::string image;
  sim::SimTime duration = 0;
  bool run_forever = true;        // no --for: run until interrupted (or --until)
  std::optional<bool> miso_high;  // --miso high|low: no chip fitted, MISO held by a pull
  bool timestamps = false;
  std::vector<sim::TraceCategory> traces;
  std::optional<std::string> scenario;  // --scenario FILE: transmitters on the air
  bool radio_state = false;             // --radio-state: the chip's registers and FIFOs at the end
  std::optional<std::uint64_t> ram_seed = sim::Machine::kDefaultRamSeed;  // --ram-fill: nullopt = zeros
};

// The machine with the image loaded and its SPI device attached: the nRF24L01+ with the air
// (`radio`), or with --miso the absent chip (`spi_device`). The devices outlive the machine.
struct Board {
  std::unique_ptr<sim::SpiDevice> spi_device;
  std::unique_ptr<sim::radio::BoardRadio> radio;
  std::unique_ptr<sim::Machine> machine;
  sim::radio::Scenario scenario;  // as loaded from --scenario: its transmitters and console checks
};

// Throws sim::ImageError when the image cannot be loaded, sim::radio::ScenarioError when the
// scenario file cannot be used.
Board build_board(const RunOptions& options);

}  // namespace corvane::app
