// Follows every packet of a point's generated transmitters from the air to the console.
//
// Each generated transmitter sends numbered payloads (its number, then the packet's), so the
// ledger knows every attempt's packet when it ends on the air (its first bit's time, what the
// receiver made of it) and every report line the firmware prints (which packet it carries, and when
// the line's last byte left the console). From these it sorts each packet into exactly one fate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::sim::sweep {

// One packet's fate: the best the receiver made of any of its attempts, and the console.
struct PacketFates {
  std::uint64_t observed = 0;        // packets with at least one attempt ended on the air
  std::uint64_t delivered = 0;       // put into the RX FIFO at least once
  std::uint64_t printed = 0;         // delivered, and a console line carried it
  std::uint64_t lost_duplicate = 0;  // heard, but taken for a repeat of the pipe's last packet
  std::uint64_t lost_fifo_full = 0;  // heard only while the RX FIFO was full
  std::uint64_t lost_noise = 0;      // at best lost to bit errors
  std::uint64_t lost_collided = 0;   // at best lost to overlap
  std::uint64_t lost_unheard = 0;    // never received: the chip was not listening
};

class PacketLedger {
 public:
  // `names`: the generated transmitters' names, transmitter i carrying number i.
  PacketLedger(std::vector<std::string> names, unsigned payload_length);

  // An attempt of any sender ended on the air, with what the receiver made of it.
  void packet_ended(const radio::AirPacket& packet, SimTime start, radio::Reception reception);
  // A console byte whose frame ended at `end`.
  void console_byte(std::uint8_t byte, SimTime end);

  PacketFates fates(unsigned transmitter) const;
  PacketFates total() const;
  std::uint64_t report_lines() const { return report_lines_; }
  std::uint64_t repeat_lines() const { return repeat_lines_; }  // a packet printed again
  std::uint64_t other_lines() const { return other_lines_; }    // report lines carrying no generated packet
  // From the first bit of each printed packet's first attempt to the end of its first line.
  const std::vector<SimTime>& latencies() const { return latencies_; }

 private:
  struct Entry {
    SimTime first_bit = 0;
    std::uint8_t best = 0;  // 0: no attempt ended yet; else 1 + rank of the best reception
    bool printed = false;
  };
  void line_ended(SimTime end);
  Entry* find(const std::vector<std::uint8_t>& payload);

  std::vector<std::string> names_;
  unsigned payload_length_;
  std::vector<std::vector<Entry>> packets_;  // per transmitter, by packet number
  std::string line_;
  std::uint64_t report_lines_ = 0, repeat_lines_ = 0, other_lines_ = 0;
  std::vector<SimTime> latencies_;
};

}  // namespace corvane::sim::sweep
