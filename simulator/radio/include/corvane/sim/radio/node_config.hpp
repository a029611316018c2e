// A board of its own on the scenario's air, running its own image: a scenario's [[node]] table.
#pragma once

#include <string>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim::radio {

// Where a node's console goes.
enum class NodeConsole : unsigned char {
  prefixed,  // "stdout": each line on stdout, after the node's name
  file,      // a file of its own (`console_file`)
  pty,       // a pseudo-terminal of its own
  off,       // nowhere (the checks still see it)
};

struct NodeConfig {
  std::string name;               // letters, digits, '_', '-' and '.'; unique in the scenario
  std::string image;              // the firmware image (ELF), as written: relative to the working directory
  std::string board = "corvane";  // the board description, by name
  double distance_m = 1.0;        // from the receiver
  SimTime start = 0;              // when the board is powered on
  NodeConsole console = NodeConsole::prefixed;
  std::string console_file;  // with NodeConsole::file
  std::string origin;        // "scenarios/nodes.toml:12", for messages
};

// The name the receiver's board goes by beside the nodes (consoles, traces, the report).
inline constexpr const char* kReceiverName = "receiver";

}  // namespace corvane::sim::radio
