// The boards a scenario's [[node]] tables put beside the receiver: each its own board with its own
// image, all on one air and one time line (sim::BoardLockstep). Without [[node]] there is none of
// this and the receiver runs alone, as it always did.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/board_lockstep.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/node_config.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::app {

struct RunOptions;

// What the boards share: the air with the scenario's transmitters and interferers, the scheduler
// of its events, and its own reports (they are about no board).
struct SharedAir {
  explicit SharedAir(std::ostream* sink) : diagnostics(sink) {
    diagnostics.set_clock([this] { return time.now(); });
  }
  sim::Scheduler time;
  sim::Diagnostics diagnostics;
  sim::radio::Air air{time, diagnostics};
  sim::BoardLockstep lockstep{time};
};

struct NodeBoard {
  sim::radio::NodeConfig config;
  std::unique_ptr<sim::Board> board;
};

// The node's board: its description, its image, the traces asked for, its radio on `air`; traces
// and warnings carry its name. Throws sim::ImageError when the image cannot be loaded.
NodeBoard build_node(const sim::radio::NodeConfig& config, const RunOptions& options, SharedAir& air);

// The label every board's lines carry where there are several: "sensor1: ".
std::string board_label(const std::string& name);

// One line per node whose radio sent anything, after the transmitter summary:
//   sensor1 (5 m, channel 60, to C2C2C2C2C3): sent 3, attempts 48, collided 48, noise 0, acknowledged 0, lost
//   3
void print_node_summary(std::ostream& out, const std::vector<NodeBoard>& nodes);

// When the board's radio next puts a packet on the air, for the lockstep.
sim::BoardLockstep::PendingTransmission pending_transmission(sim::Board& board);

}  // namespace corvane::app
