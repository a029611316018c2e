// A receiver on the air that hears nothing and notes every packet (acknowledgements aside) when it
// ends: when it started and ended, who sent it, its PID, payload length and NO_ACK flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::test_support {

class AirSpy final : public sim::radio::AirReceiver {
 public:
  struct Seen {
    sim::SimTime start;
    sim::SimTime end;
    std::string sender;
    std::uint8_t packet_id;
    std::size_t payload_bytes;
    bool no_ack;
  };

  explicit AirSpy(const sim::Scheduler& scheduler) : scheduler_(scheduler) {}

  std::optional<sim::radio::Tuning> tuning() const override { return std::nullopt; }
  sim::radio::Hearing hear(const sim::radio::AirPacket& packet, const sim::radio::ReceivedFrame*) override {
    const sim::SimTime end = scheduler_.now();
    seen.push_back({end - packet.duration(), end, packet.sender, packet.packet_id, packet.payload.size(),
                    packet.no_ack});
    return {};
  }

  std::vector<sim::SimTime> starts() const {
    std::vector<sim::SimTime> times;
    for (const Seen& s : seen) times.push_back(s.start);
    return times;
  }

  std::vector<Seen> seen;

 private:
  const sim::Scheduler& scheduler_;
};

}  // namespace corvane::test_support
