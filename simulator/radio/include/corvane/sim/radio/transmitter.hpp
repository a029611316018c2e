// A scripted primary transmitter (PTX) on the air, speaking Enhanced ShockBurst.
//
// It sends `count` packets from `start`: one every `interval` (periodic, each moved later by up to
// `jitter`), or with exponential gaps of mean `interval` (Poisson). With auto-acknowledge it
// listens for the acknowledgement for the retransmit delay (ARD code n: (n + 1) * 250 µs, counted
// from the end of its packet) and sends the same packet again, up to the retransmit count (ARC); a
// packet still unacknowledged after the last retransmission is lost. Without auto-acknowledge it
// sends each packet once with the NO_ACK flag and does not listen. A packet whose time comes while
// the previous one is still being retried waits for it, as a real PTX's TX FIFO would.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::radio {

enum class PayloadPattern : std::uint8_t {
  fixed,     // the bytes given
  counter,   // packet k carries bytes k, k+1, k+2, ... (mod 256)
  numbered,  // bytes 0-1 the transmitter's `tag`, 2-5 the packet number k (big-endian), then as
             // `counter`: a console line names the transmitter and the packet it carries
};

enum class Arrival : std::uint8_t { periodic, poisson };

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
  unsigned length = 0;                // counter and numbered patterns: bytes per packet
  std::uint16_t tag = 0;              // numbered pattern: the transmitter's number
  unsigned count = 1;
  SimTime interval = 0;
  SimTime stop = 0;  // no packet's slot at or after this time (0: the count alone ends it)
  Arrival arrival = Arrival::periodic;
  SimTime jitter = 0;
  int power_dbm = 0;        // one of the chip's four levels
  double distance_m = 1.0;  // from the receiver

  SimTime retransmit_delay() const {
    return static_cast<SimTime>(retransmit_delay_code + 1) * 250 * kMicrosecond;
  }
};

struct TransmitterStats {
  unsigned sent = 0;             // distinct packets put on the air
  unsigned attempts = 0;         // sends, retransmissions included
  unsigned heard = 0;            // attempts the receiver got intact (address and CRC matched)
  unsigned delivered = 0;        // attempts put into the RX FIFO
  unsigned fifo_full = 0;        // attempts heard while the RX FIFO was full
  unsigned duplicates = 0;       // attempts heard again after a lost acknowledgement, not stored
  unsigned collided = 0;         // attempts lost to overlap (the packet, or its acknowledgement)
  unsigned noise = 0;            // attempts lost to bit errors (the packet, or its acknowledgement)
  unsigned crc_escaped = 0;      // attempts corrupted on the way whose CRC still matched
  unsigned acknowledged = 0;     // packets whose acknowledgement arrived in time
  unsigned lost = 0;             // packets given up after the last retransmission; without
                                 // acknowledgement, packets the receiver did not hear
  unsigned retransmissions = 0;  // attempts - sent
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
  void schedule_slot(unsigned packet_index, SimTime previous);
  void slot_due(unsigned packet_index, SimTime when);
  void begin_packet();
  void attempt();
  void packet_ended(const PacketFate& fate);
  void ack_ended(unsigned attempt, const AckFate& fate);
  void window_closed();
  void finish_packet();
  void trace(const std::string& message) const;

  Air& air_;
  TransmitterConfig config_;
  TransmitterStats stats_;
  AirRandom random_;
  unsigned next_packet_ = 0;  // the next packet to start
  unsigned finished_ = 0;     // packets acknowledged, lost, or sent without acknowledgement
  unsigned slots_due_ = 0;    // packets whose slot has come
  bool busy_ = false;         // a packet is on the air or waiting for its acknowledgement
  unsigned attempts_ = 0;     // sends of the current packet
  bool heard_ = false;        // the current packet reached the receiver at least once
  SimTime window_end_ = 0;    // the current attempt listens for its acknowledgement until then
  Scheduler::EventId window_event_ = 0;
  AirPacket current_;
};

}  // namespace corvane::sim::radio
