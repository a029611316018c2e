/*
 * Expands the axes of a sweep into a flat, numbered list of points, puts a point into words and
 * parses the K/N shard argument. The runner keys its rows by a point's index and hashes the
 * describe() texts in plan order to recognise a folder's sweep. Loop order and wording therefore
 * decide whether an existing folder can still be resumed or merged.
 */
#include "corvane/sim/sweep/sweep_plan.hpp"

#include <charconv>
#include <cstdio>

#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::sweep {
namespace {

// A whole number of milliseconds prints as such, anything else in microseconds: 2 ms gives "2ms",
// 1.5 ms gives "1500us".
std::string time_text(SimTime t) {
  char text[32];
  if (t % kMillisecond == 0) {
    std::snprintf(text, sizeof text, "%llums", static_cast<unsigned long long>(t / kMillisecond));
  } else {
    std::snprintf(text, sizeof text, "%gus", static_cast<double>(t) / kMicrosecond);
  }
  return text;
}

}  // namespace

SimTime Point::packet_time() const { return radio::air_time(rate, 5, payload_length, 1); }

// Share of the time the first sends would fill if none overlapped; acknowledgements and
// retransmissions are not counted. Ten transmitters with 200 us packets every 10 ms give 10 * 200
// / 10000 = 0.2.
double Point::offered_load() const {
  return transmitters * static_cast<double>(packet_time()) / static_cast<double>(interval);
}

std::string Point::describe() const {
  char distance[32];
  std::snprintf(distance, sizeof distance, "%g m", distance_m);
  return std::to_string(transmitters) + (transmitters == 1 ? " transmitter" : " transmitters") + " every " +
         time_text(interval) + ", " + (arrival == radio::Arrival::poisson ? "poisson" : "periodic") + ", " +
         (auto_ack ? "auto_ack" : "no ack") + ", " + std::string(radio::name(rate)) + ", " +
         std::to_string(payload_length) + " bytes, " + distance + ", channel " + std::to_string(channel) +
         ", retransmit " + time_text(retransmit_delay) + " x" + std::to_string(retransmit_count) + ", seed " +
         std::to_string(seed);
}

std::vector<Point> plan_points(const SweepDefinition& sweep) {
  const Axes& a = sweep.axes;
  std::vector<Point> points;
  Point p;
  for (const radio::Arrival arrival : a.arrivals) {
    p.arrival = arrival;
    for (const bool ack : a.auto_ack) {
      p.auto_ack = ack;
      for (const radio::DataRate rate : a.data_rates) {
        p.rate = rate;
        for (const unsigned length : a.payload_lengths) {
          p.payload_length = length;
          for (const double distance : a.distances) {
            p.distance_m = distance;
            for (const unsigned channel : a.channels) {
              p.channel = channel;
              for (const std::optional<SimTime>& delay : a.retransmit_delays) {
                // An unset delay becomes the shortest one for this rate, so this loop has to stay
                // inside the one over data rates.
                p.retransmit_delay = delay ? *delay : radio::shortest_retransmit_delay(rate, 5, 1);
                for (const unsigned count : a.retransmit_counts) {
                  p.retransmit_count = count;
                  for (const unsigned transmitters : a.transmitters) {
                    p.transmitters = transmitters;
                    for (const SimTime interval : a.intervals) {
                      p.interval = interval;
                      // Seeds vary fastest: with two intervals and three seeds, indexes 0 to 2
                      // have the first interval and 3 to 5 the second. An empty axis or zero seeds
                      // gives no points.
                      for (unsigned s = 0; s < sweep.seeds; ++s) {
                        p.seed = sweep.first_seed + s;
                        p.index = points.size();
                        points.push_back(p);
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  return points;
}

std::optional<Shard> parse_shard(const std::string& text, std::string& error) {
  const auto slash = text.find('/');
  Shard shard;
  // The whole part must be digits: from_chars takes no sign or space for an unsigned, reports
  // overflow in ec, and the end test refuses "2x".
  const auto number = [](std::string_view part, unsigned& out) {
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc{} && end == part.data() + part.size() && !part.empty();
  };
  if (slash == std::string::npos || !number(std::string_view(text).substr(0, slash), shard.index) ||
      !number(std::string_view(text).substr(slash + 1), shard.count)) {
    error = "--shard: '" + text + "' is not K/N (shard K of N, for example 2/3)";
    return std::nullopt;
  }
  if (shard.count == 0 || shard.index == 0 || shard.index > shard.count) {
    error = "--shard: '" + text + "': K must be from 1 to N (there is no shard " +
            std::to_string(shard.index) + " of " + std::to_string(shard.count) + ")";
    return std::nullopt;
  }
  return shard;
}

}  // namespace corvane::sim::sweep
