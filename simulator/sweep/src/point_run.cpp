/*
 * Simulates one point of a sweep on a fresh board and condenses the run into a PointResult. The
 * point's generated transmitters are appended to the base scenario, and a PacketLedger is fed from
 * two sides: ended attempts through LedgerFeed and console bytes through the USART callback. Both
 * hooks are in place before the machine first runs, so nothing is missed. The run advances in
 * slices until the end time, a fault, a stuck poll or a cancel. Afterwards the transmitters' own
 * statistics are combined with the ledger's packet fates.
 */
#include "corvane/sim/sweep/point_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"
#include "corvane/sim/radio/air_observer.hpp"
#include "corvane/sim/radio/transmitter.hpp"
#include "corvane/sim/sweep/packet_ledger.hpp"

namespace corvane::sim::sweep {
namespace {

// Hands the ledger every data packet's attempt as it ends on the air.
class LedgerFeed final : public radio::AirObserver {
 public:
  explicit LedgerFeed(PacketLedger& ledger) : ledger_(ledger) {}
  void transmission_began(std::uint64_t, SimTime) override {}
  void transmission_ended(const radio::AirRecord& record) override {
    // Records of other kinds are skipped here. Packets from the base scenario do pass, and the
    // ledger sorts them out by tag and sender name.
    if (record.kind == radio::AirRecord::Kind::packet && record.packet != nullptr)
      ledger_.packet_ended(*record.packet, record.start, record.reception);
  }

 private:
  PacketLedger& ledger_;
};

// Simulated time between two looks at the cancel flag.
constexpr SimTime kSlice = 100 * kMillisecond;

// The ledger compares this name with a packet's sender, and the sweep reader refuses base
// transmitters named this way, so the pattern must stay the same in both places.
std::string sensor_name(unsigned i) { return "sensor" + std::to_string(i + 1); }

// Transmitter i of the point: on pipe i mod 6 with the firmware's address, numbered payloads,
// periodic ones at a seeded phase within the first interval.
radio::TransmitterConfig generated(const SweepDefinition& sweep, const Point& point, unsigned i) {
  radio::TransmitterConfig c;
  c.name = sensor_name(i);
  c.start = sweep.start;
  if (point.arrival == radio::Arrival::periodic) {
    // The random stream is keyed by the seed and the transmitter's name, so adding transmitters to
    // a point does not change the key of the earlier ones.
    radio::AirRandom phase(point.seed, "sweep phase " + c.name);
    c.start += static_cast<SimTime>(phase.uniform() * static_cast<double>(point.interval));
  }
  c.channel = static_cast<std::uint8_t>(point.channel);
  c.rate = point.rate;
  c.address = pipe_address(i % 6);
  c.address_bytes = 5;
  c.crc_bytes = 1;
  c.auto_ack = point.auto_ack;
  // The code counts 250us steps from zero: 250us gives 0, 1500us gives 6 - 1 = 5 and 4000us gives
  // 15. A delay under 250us would wrap below zero, so it must be ruled out beforehand.
  c.retransmit_delay_code = static_cast<unsigned>(point.retransmit_delay / (250 * kMicrosecond)) - 1;
  c.retransmit_count = point.retransmit_count;
  c.pattern = radio::PayloadPattern::numbered;
  c.length = point.payload_length;
  // The tag is the index into the ledger's names and entries, so it must equal the position at
  // which run_point adds this transmitter.
  c.tag = static_cast<std::uint16_t>(i);
  // The count is set out of reach so that the stop time ends the sending; the drain period after
  // it lets the last packets be received and printed.
  c.count = std::numeric_limits<unsigned>::max();
  c.interval = point.interval;
  c.stop = sweep.start + sweep.duration;
  c.arrival = point.arrival;
  c.distance_m = point.distance_m;
  return c;
}

// Nearest-rank percentile of sorted values.
SimTime percentile(const std::vector<SimTime>& sorted, double p) {
  // With 10 values, p = 0.5 picks the 5th and p = 0.95 gives ceil(9.5) = 10, the last. The list
  // must not be empty, or the index would wrap.
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

}  // namespace

// Pipe 1 gives C2C2C2C2C2 and pipe 5 gives C2C2C2C2C6, so pipes 1 to 5 differ in the last byte
// alone.
std::uint64_t pipe_address(unsigned pipe) { return pipe == 0 ? 0xE7E7E7E7E7ull : 0xC2C2C2C2C1ull + pipe; }

// Returns nullopt only when cancelled. A fault or a stuck poll still yields a result, with its
// status set and the figures gathered up to that moment.
std::optional<PointResult> run_point(const SweepDefinition& sweep, const Point& point,
                                     const std::atomic<bool>* cancel) {
  Board board(kCorvaneBoard, nullptr);
  Machine& machine = board.machine();
  machine.load(sweep.image);
  board.set_console_capacity(0);
  radio::BoardRadio& radio = board.fit_radio();

  radio::Scenario scenario = sweep.base;
  scenario.air.seed = point.seed;
  std::vector<std::string> names;
  for (unsigned i = 0; i < point.transmitters; ++i) {
    scenario.transmitters.push_back(generated(sweep, point, i));
    names.push_back(scenario.transmitters.back().name);
  }
  radio.add_transmitters(scenario);

  PacketLedger ledger(names, point.payload_length);
  LedgerFeed feed(ledger);
  radio.air().observe(feed);
  SimTime console_busy = 0;
  board.console_usart().on_tx_frame([&](SimTime start, SimTime end, std::uint8_t byte) {
    // A frame that straddles the start counts only for its part after it: one from 40us before to
    // 60us after adds 60us.
    if (end > sweep.start) console_busy += end - std::max(start, sweep.start);
    ledger.console_byte(byte, end);
  });

  PointResult result;
  const SimTime end = sweep.start + sweep.duration + sweep.drain;
  while (machine.now() < end) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    // The last slice is cut to the time that remains: 250ms runs as 100, 100 and 50ms.
    const RunOutcome outcome = machine.run_for(std::min(kSlice, end - machine.now()));
    if (outcome == RunOutcome::fault) {
      result.status = PointResult::Status::fault;
      result.problem = machine.fault_line();
      break;
    }
    if (machine.stuck_poll()) {
      result.status = PointResult::Status::stuck;
      result.problem = "stuck: " + machine.stuck_poll()->line;
      break;
    }
  }

  const auto& transmitters = radio.air().transmitters();
  const std::size_t first = transmitters.size() - point.transmitters;  // the base scenario's come first
  // The extremes start at the opposite ends of the range, so the first transmitter's fraction
  // replaces both.
  result.printed_fraction_min = 1.0;
  result.printed_fraction_max = 0.0;
  for (unsigned i = 0; i < point.transmitters; ++i) {
    const radio::TransmitterStats& s = transmitters[first + i]->stats();
    result.sent += s.sent;
    result.attempts += s.attempts;
    result.acknowledged += s.acknowledged;
    if (point.auto_ack) result.gave_up += s.lost;
    result.attempts_collided += s.collided;
    result.attempts_noise += s.noise;
    result.attempts_fifo_full += s.fifo_full;
    result.attempts_duplicate += s.duplicates;
    result.crc_escaped += s.crc_escaped;
    const PacketFates f = ledger.fates(i);
    const bool first_one = i == 0;
    result.sent_each.add(s.sent, first_one);
    result.attempts_each.add(s.attempts, first_one);
    // Heard covers the three highest ranks in the ledger: the packet got through the air, even if
    // the FIFO was full or it was a duplicate.
    result.heard_each.add(f.delivered + f.lost_fifo_full + f.lost_duplicate, first_one);
    result.delivered_each.add(f.delivered, first_one);
    result.printed_each.add(f.printed, first_one);
    const double fraction = s.sent == 0 ? 0.0 : static_cast<double>(f.printed) / s.sent;
    result.printed_fraction_min = std::min(result.printed_fraction_min, fraction);
    result.printed_fraction_max = std::max(result.printed_fraction_max, fraction);
  }
  const PacketFates f = ledger.total();
  result.delivered = f.delivered;
  result.printed = f.printed;
  result.unprinted = f.delivered - f.printed;
  result.lost_collided = f.lost_collided;
  result.lost_noise = f.lost_noise;
  result.lost_fifo_full = f.lost_fifo_full;
  result.lost_duplicate = f.lost_duplicate;
  result.lost_unheard = f.lost_unheard;
  result.heard = f.delivered + f.lost_fifo_full + f.lost_duplicate;
  // These are packets counted as sent for which the ledger has seen no attempt end.
  result.in_flight = result.sent - f.observed;
  result.report_lines = ledger.report_lines();
  result.repeat_lines = ledger.repeat_lines();
  result.other_lines = ledger.other_lines();

  std::vector<SimTime> latencies = ledger.latencies();
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    result.latency_median = percentile(latencies, 0.5);
    result.latency_p95 = percentile(latencies, 0.95);
    result.latency_max = latencies.back();
  }
  // Uses the time actually reached, so a run that stopped early is not diluted by time it never
  // simulated; a stop before the start gives 0.
  const SimTime window = machine.now() > sweep.start ? machine.now() - sweep.start : 0;
  result.console_busy = window == 0 ? 0.0 : static_cast<double>(console_busy) / static_cast<double>(window);
  return result;
}

}  // namespace corvane::sim::sweep
