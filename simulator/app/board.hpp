// The board the command line builds: the Corvane board's description, with the SPI device the
// options ask for (the radio, or with --miso no chip), the image, the traces and the scenario.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/radio/scenario.hpp"
#include "node_boards.hpp"

namespace corvane::app {

struct RunOptions {
  std::string image;
  sim::SimTime duration = 0;
  bool run_forever = true;        // no --for: run until interrupted (or --until)
  std::optional<bool> miso_high;  // --miso high|low: no chip fitted, MISO held by a pull
  bool timestamps = false;
  bool unbuffered = false;  // --unbuffered: every console byte to stdout at once
  std::vector<sim::TraceCategory> traces;
  std::optional<std::string> scenario;  // --scenario FILE: transmitters on the air
  bool radio_state = false;             // --radio-state: the chip's registers and FIFOs at the end
  std::optional<std::uint64_t> ram_seed = sim::Machine::kDefaultRamSeed;  // --ram-fill: nullopt = zeros
  std::optional<std::uint64_t> air_seed;   // --seed: the air's randomness, over the scenario's seed
  std::vector<std::string> node_consoles;  // --node-console NODE=FILE|pty, over the scenario's
};

// The board with the image loaded and its SPI device fitted: the nRF24L01+ with the air, or with
// --miso the absent chip. With the scenario's [[node]] tables, the node boards too, all on one
// shared air.
struct BuiltBoard {
  std::unique_ptr<sim::AbsentSpiDevice> absent_chip;  // declared first: it outlives the board
  std::unique_ptr<SharedAir> shared;                  // with nodes; outlives every board
  std::unique_ptr<sim::Board> board;
  std::vector<NodeBoard> nodes;
  sim::radio::Scenario scenario;  // as loaded from --scenario: its transmitters and console checks
};

// Throws sim::ImageError when the image cannot be loaded, sim::radio::ScenarioError when the
// scenario file cannot be used (or a node's image cannot be loaded).
BuiltBoard build_board(const RunOptions& options);

}  // namespace corvane::app
