// One point of a sweep: the image on its own simulated board (its own machine, chip and air), the
// base scenario's air with the point's generated transmitters, run for start + duration + drain,
// every packet followed from the air to the console.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/sweep/sweep_definition.hpp"
#include "corvane/sim/sweep/sweep_plan.hpp"

namespace corvane::sim::sweep {

struct PointResult {
  enum class Status : std::uint8_t { ok, fault, stuck };
  Status status = Status::ok;
  std::string problem;  // the fault or stuck line

  // Packets of the generated transmitters. Every packet sent has exactly one of the fates
  // delivered (then printed or unprinted), lost_* or in_flight.
  std::uint64_t sent = 0;
  std::uint64_t attempts = 0;
  std::uint64_t heard = 0;  // delivered + lost_fifo_full + lost_duplicate
  std::uint64_t delivered = 0;
  std::uint64_t printed = 0;
  std::uint64_t unprinted = 0;  // delivered, no line by the end of the run
  std::uint64_t lost_collided = 0;
  std::uint64_t lost_noise = 0;
  std::uint64_t lost_fifo_full = 0;
  std::uint64_t lost_duplicate = 0;
  std::uint64_t lost_unheard = 0;
  std::uint64_t in_flight = 0;  // its first attempt still on the air at the end
  // The senders' view: packets acknowledged, and given up after the last retransmission (with
  // acknowledgement only; a packet delivered whose every acknowledgement was lost counts here too).
  std::uint64_t acknowledged = 0;
  std::uint64_t gave_up = 0;
  // Attempts, as the transmitters count them (an attempt or its acknowledgement lost).
  std::uint64_t attempts_collided = 0;
  std::uint64_t attempts_noise = 0;
  std::uint64_t attempts_fifo_full = 0;
  std::uint64_t attempts_duplicate = 0;
  std::uint64_t crc_escaped = 0;
  // Console report lines: printed packets, packets printed again, and the rest.
  std::uint64_t report_lines = 0;
  std::uint64_t repeat_lines = 0;
  std::uint64_t other_lines = 0;
  // The spread over the generated transmitters: the fewest and the most any one of them had.
  struct Spread {
    std::uint64_t min = 0, max = 0;
    void add(std::uint64_t value, bool first) {
      min = first ? value : std::min(min, value);
      max = first ? value : std::max(max, value);
    }
  };
  Spread sent_each, attempts_each, heard_each, delivered_each, printed_each;
  // Printed fraction of the transmitter that fared worst and best.
  double printed_fraction_min = 0.0;
  double printed_fraction_max = 0.0;
  std::optional<SimTime> latency_median, latency_p95, latency_max;
  double console_busy = 0.0;  // fraction of the time from `start` to the end the console was sending
};

// Runs `point`. Between slices of simulated time it looks at `cancel`; nullopt when it was set.
// Throws ImageError when the image cannot be loaded.
std::optional<PointResult> run_point(const SweepDefinition& sweep, const Point& point,
                                     const std::atomic<bool>* cancel = nullptr);

// The firmware's pipe addresses: pipe 0 E7E7E7E7E7, pipes 1 to 5 C2C2C2C2C2 to C2C2C2C2C6.
std::uint64_t pipe_address(unsigned pipe);

}  // namespace corvane::sim::sweep
