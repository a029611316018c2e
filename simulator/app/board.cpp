#include "board.hpp"

#include <algorithm>
#include <iostream>

#include "corvane/sim/board/corvane_board.hpp"

namespace corvane::app {

namespace {

// --node-console NODE=FILE|pty over the node's `console` key.
void apply_node_consoles(const std::vector<std::string>& choices,
                         std::vector<sim::radio::NodeConfig>& nodes) {
  for (const std::string& choice : choices) {
    const std::size_t equals = choice.find('=');
    const std::string name = choice.substr(0, equals);
    if (equals == std::string::npos || equals + 1 == choice.size())
      throw sim::radio::ScenarioError("--node-console: '" + choice + "' is not NODE=FILE or NODE=pty");
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.name == name; });
    if (node == nodes.end())
      throw sim::radio::ScenarioError("--node-console: the scenario has no node '" + name + "'");
    const std::string where = choice.substr(equals + 1);
    node->console = where == "pty" ? sim::radio::NodeConsole::pty : sim::radio::NodeConsole::file;
    node->console_file = where == "pty" ? "" : where;
  }
}

// The receiver and the scenario's nodes on one shared air, in the lockstep in the scenario's order.
void add_nodes(BuiltBoard& built, const RunOptions& options) {
  apply_node_consoles(options.node_consoles, built.scenario.nodes);
  built.shared = std::make_unique<SharedAir>(&std::cerr);
  SharedAir& shared = *built.shared;
  for (sim::TraceCategory category : options.traces) shared.diagnostics.enable(category);
  built.board->machine().diagnostics().set_label(board_label(sim::radio::kReceiverName));
  built.board->fit_radio(&shared.air);
  sim::radio::add_transmitters(shared.air, built.scenario);
  shared.lockstep.add(built.board->machine(), pending_transmission(*built.board));
  for (const sim::radio::NodeConfig& config : built.scenario.nodes) {
    try {
      built.nodes.push_back(build_node(config, options, shared));
    } catch (const sim::ImageError& error) {
      throw sim::radio::ScenarioError(config.origin + ": node '" + config.name + "': " + error.what());
    }
    sim::Board& node = *built.nodes.back().board;
    shared.lockstep.add(node.machine(), pending_transmission(node));
  }
}

}  // namespace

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
  if (options.scenario) built.scenario = sim::radio::load_scenario(*options.scenario);
  if (options.air_seed) built.scenario.air.seed = *options.air_seed;
  if (built.scenario.nodes.empty() && !options.node_consoles.empty())
    throw sim::radio::ScenarioError(
        "--node-console: there are no nodes (a scenario's [[node]] tables add them)");
  if (!built.scenario.nodes.empty()) {
    add_nodes(built, options);
    return built;
  }
  sim::radio::BoardRadio& radio = built.board->fit_radio();  // the air is quiet without a scenario
  radio.add_transmitters(built.scenario);
  return built;
}

}  // namespace corvane::app
