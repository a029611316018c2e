#include "node_boards.hpp"

#include <iostream>

#include "board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace corvane::app {

std::string board_label(const std::string& name) { return name + ": "; }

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
  node.board->fit_radio(&air.air);
  return node;
}

}  // namespace corvane::app
