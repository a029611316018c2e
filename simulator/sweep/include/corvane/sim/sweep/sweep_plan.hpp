// The points of a sweep, in the one order every run, shard and merge agrees on: every combination
// of the axes (arrival, auto_ack, data_rate, payload_length, distance, channel, retransmit_delay,
// retransmit_count, transmitters, interval; the last one changing fastest), and for each of them
// every seed. Each point is one simulated run and one row of the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/sweep/sweep_definition.hpp"

namespace corvane::sim::sweep {

struct Point {
  std::size_t index = 0;  // position in the sweep, from 0
  unsigned transmitters = 1;
  SimTime interval = 0;
  radio::Arrival arrival = radio::Arrival::periodic;
  bool auto_ack = true;
  radio::DataRate rate = radio::DataRate::kbps250;
  unsigned payload_length = 32;
  double distance_m = 1.0;
  unsigned channel = 60;
  SimTime retransmit_delay = 0;  // resolved: the default is the rate's shortest
  unsigned retransmit_count = 3;
  std::uint64_t seed = 1;

  // One packet's air time (5-byte address, 1-byte CRC, as the firmware listens).
  SimTime packet_time() const;
  // Packets per packet time offered by all transmitters together: N * T / interval.
  double offered_load() const;
  // "4 transmitters every 20ms, periodic, seed 2" and the other axes' values, for messages.
  std::string describe() const;
};

std::vector<Point> plan_points(const SweepDefinition& sweep);

// Every N-th point from the K-th (K counted from 1): a CI matrix or a job array runs shard K of N.
struct Shard {
  unsigned index = 1;
  unsigned count = 1;
  bool holds(std::size_t point) const { return point % count == index - 1; }
};
// "2/3" -> {2, 3}; nullopt and `error` set when the text is no such shard.
std::optional<Shard> parse_shard(const std::string& text, std::string& error);

}  // namespace corvane::sim::sweep
