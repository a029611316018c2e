// Scenario files: the transmitters on the air and the console checks, written in TOML (format in
// scenarios/demo.toml).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/sim/console_checks.hpp"
#include "corvane/sim/radio/interferer.hpp"
#include "corvane/sim/radio/link_budget.hpp"
#include "corvane/sim/radio/node_config.hpp"
#include "corvane/sim/radio/transmitter.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::sim::radio {

// Beyond these a scenario describes no test anyone runs, only a run that never ends.
inline constexpr std::size_t kMaxTransmitters = 1000;
inline constexpr std::uint64_t kMaxScenarioPackets = 10'000'000;  // over all transmitters
inline constexpr std::size_t kMaxNodes = 16;  // each is a whole board: CPU, memory, models

// A scenario that cannot be used. The message names the file, the line and the key:
// "scenarios/demo.toml:14: transmitter 'burst', key 'address': ...".
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The transmitters on the air, and what the console must show ([[expect]], in order) and must
// not show ([[fail]]): a scenario is a whole test.
struct Scenario {
  AirSettings air;          // [air] and the top-level seed
  bool seed_given = false;  // the scenario names its seed
  std::vector<TransmitterConfig> transmitters;
  std::vector<InterfererConfig> interferers;
  std::vector<NodeConfig> nodes;  // boards beside the receiver, each with its own image
  std::vector<ConsolePattern> expectations;
  std::vector<ConsolePattern> fails;
};

// Reads and checks a scenario file. Throws ScenarioError.
Scenario load_scenario(const std::filesystem::path& file);
// The same for text already in memory; `source_name` stands for the file in messages.
Scenario parse_scenario(std::string_view text, std::string_view source_name);

// Sets the air's [air] settings and seed, and puts every transmitter and interferer of the
// scenario on the air.
void add_transmitters(Air& air, const Scenario& scenario);

}  // namespace corvane::sim::radio
