// A scripted primary transmitter (PTX) on the air, speaking Enhanced ShockBurst.
//
// It sends `count` packets, one every `interval` from `start`. With auto-acknowledge it waits for
// the acknowledgement for the retransmit delay (ARD code n: (n + 1) * 250 µs, counted from the end
// of its packet) and sends the same packet again, up to the retransmit count (ARC); a packet still
// unacknowledged after the last retransmission is lost. Without auto-acknowledge it sends each
// packet once and does not listen. A packet whose slot comes while the previous one is still being
// retried waits for it, as a real PTX's TX FIFO would.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::radio {

enum class PayloadPattern : std::uint8_t {
  fixed,    // the bytes given
  counter,  // packet k carries bytes k, k+1, k+2, ... (mod 256)
};

struct TransmitterConfig {
  std::string name;
  SimTime start = 0;
  std::uint8_t channel = 2;
  DataRate rate = DataRate::mbps2;
  std::uint64_t address = 0xE7E7E7E7E7;
  unsigned address_bytes = 5;
  unsigned crc_bytes = 1;
  bool auto_ack = true;
  unsigned retransmit_delay_code = 0;  // ARD
  unsigned retransmit_count = 3;       // ARC
  PayloadPattern pattern = PayloadPattern::fixed;
  std::vector<std::uint8_t> payload;  // fixed pattern: the bytes
  unsigned length = 0;                // counter pattern: bytes per packet
  unsigned count = 1;
  SimTime interval = 0;

  SimTime retransmit_delay() const {
    return static_cast<SimTime>(retransmit_delay_code + 1) * 250 * kMicrosecond;
  }
};

struct TransmitterStats {
  unsigned sent = 0;             // distinct packets put on the air
  unsigned acknowledged = 0;     // packets whose acknowledgement arrived in time
  unsigned retransmissions = 0;  // repeated sends of the same packet
  unsigned lost = 0;             // packets unacknowledged after the last retransmission
};

class Transmitter {
 public:
  Transmitter(Air& air, TransmitterConfig config);
  Transmitter(const Transmitter&) = delete;
  Transmitter& operator=(const Transmitter&) = delete;

  const TransmitterConfig& config() const { return config_; }
  const TransmitterStats& stats() const { return stats_; }
  // Packets not yet finished: not started, or still waiting for an acknowledgement.
  unsigned pending() const { return config_.count - finished_; }

  std::vector<std::uint8_t> payload_of(unsigned packet_index) const;
  void print_summary(std::ostream& out) const;

 private:
  void slot_due(unsigned packet_index);
  void begin_packet();
  void attempt();
  void finish_packet();

  Air& air_;
  TransmitterConfig config_;
  TransmitterStats stats_;
  unsigned next_packet_ = 0;  // the next packet to start
  unsigned finished_ = 0;     // packets acknowledged, lost, or sent without acknowledgement
  unsigned slots_due_ = 0;    // packets whose slot has come
  bool busy_ = false;         // a packet is on the air or waiting for its acknowledgement
  unsigned attempts_ = 0;     // sends of the current packet
  AirPacket current_;
};

}  // namespace corvane::sim::radio
