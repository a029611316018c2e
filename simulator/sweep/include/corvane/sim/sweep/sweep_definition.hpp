// A sweep file: which image runs, on which base air, for how long, with how many seeds, and the
// axes whose every combination is one point. Written in TOML; the format is in
// scenarios/capacity.toml and the README.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/sim/radio/scenario.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::sim::sweep {

// A sweep file that cannot be used. The message names the file and the line:
// "capacity.toml:12: axis 'interval' is empty".
class SweepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The values of every axis, each in the order the file gives them. An axis the file leaves out
// has one value: the firmware's own setting or the transmitters' default.
struct Axes {
  std::vector<unsigned> transmitters;
  std::vector<SimTime> intervals;
  std::vector<radio::Arrival> arrivals{radio::Arrival::periodic};
  std::vector<bool> auto_ack{true};
  std::vector<radio::DataRate> data_rates{radio::DataRate::kbps250};
  std::vector<unsigned> payload_lengths{32};
  std::vector<double> distances{1.0};
  std::vector<unsigned> channels{60};
  // nullopt: the shortest delay that lets the acknowledgement back at the point's data rate.
  std::vector<std::optional<SimTime>> retransmit_delays{std::nullopt};
  std::vector<unsigned> retransmit_counts{3};
};

struct SweepDefinition {
  std::string image;                    // the firmware image every point runs
  std::optional<std::string> scenario;  // the base scenario's path, if any
  radio::Scenario base;                 // its [air] settings, transmitters and interferers
  SimTime start = 10 * kMillisecond;    // the generated transmitters' first slots (phase after it)
  SimTime duration = 0;                 // they send from `start` for this long
  SimTime drain = kSecond;              // then the run goes on this long, so the console catches up
  unsigned seeds = 1;                   // seeds first_seed, first_seed + 1, ...
  std::uint64_t first_seed = 1;
  Axes axes;
};

// The bytes a payload must have: the transmitter's number (2) and the packet's (4).
inline constexpr unsigned kMinPayloadLength = 6;

// Reads and checks a sweep file; relative paths in it are taken from the file's folder, and an
// image it does not name is `default_image`. Throws SweepError.
SweepDefinition load_sweep(const std::filesystem::path& file, const std::string& default_image);
// The same for text already in memory; `source_name` stands for the file in messages, `folder`
// is where relative paths start.
SweepDefinition parse_sweep(std::string_view text, std::string_view source_name,
                            const std::filesystem::path& folder, const std::string& default_image);

}  // namespace corvane::sim::sweep
