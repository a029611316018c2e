#include "node_boards.hpp"

#include <iostream>
#include <sstream>

#include "board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace corvane::app {

std::string board_label(const std::string& name) { return name + ": "; }

void print_node_summary(std::ostream& out, const std::vector<NodeBoard>& nodes) {
  bool header = false;
  for (const NodeBoard& node : nodes) {
    const sim::radio::Nrf24l01p& chip = node.board->radio()->chip();
    const auto& c = chip.send_counts();
    if (c.attempts == 0) continue;
    if (!header) out << "nodes:\n";
    header = true;
    std::ostringstream distance;
    distance << node.config.distance_m;
    out << "  " << node.config.name << " (" << distance.str() << " m, channel "
        << static_cast<unsigned>(chip.register_value(sim::radio::reg::RF_CH)) << ", to "
        << sim::radio::address_to_hex(chip.tx_address(), chip.address_bytes()) << "): sent " << c.sent
        << ", attempts " << c.attempts << ", collided " << c.collided << ", noise " << c.noise
        << ", acknowledged " << c.acknowledged << ", lost " << c.lost << '\n';
  }
}

sim::BoardLockstep::PendingTransmission pending_transmission(sim::Board& board) {
  const sim::radio::Nrf24l01p& chip = board.radio()->chip();
  return [&chip] { return chip.next_transmission(); };
}

NodeBoard build_node(const sim::radio::NodeConfig& config, const RunOptions& options, SharedAir& air) {
  NodeBoard node;
  node.config = config;
  // The scenario names only descriptions it knows; "corvane" is the one there is.
  node.board = std::make_unique<sim::Board>(sim::kCorvaneBoard, &std::cerr);
  sim::Machine& machine = node.board->machine();
  machine.diagnostics().set_label(board_label(config.name));
  for (sim::TraceCategory category : options.traces) machine.diagnostics().enable(category);
  machine.set_ram_fill(options.ram_seed);
  machine.load(config.image);
  // Powered on at its start: its clock begins there, the CPU at the reset vector.
  machine.scheduler().set_now(config.start);
  sim::radio::Nrf24l01p& chip = node.board->fit_radio(&air.air).chip();
  chip.place(config.distance_m);
  chip.set_sender_name(config.name);
  return node;
}

}  // namespace corvane::app
