// What an observer of the air is told: each transmission when it is put on the air, and again
// when it has ended and been judged, with its number, its bytes and what the receiver (for an
// acknowledgement: the transmitter waiting for it) made of it. Capture files and timelines are
// built from these; the air itself keeps nothing for them.
#pragma once

#include <cstdint>
#include <string_view>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim::radio {

struct AirPacket;
struct ReceivedFrame;
enum class Reception : std::uint8_t;

struct AirRecord {
  enum class Kind : std::uint8_t { packet, acknowledgement, burst };
  Kind kind = Kind::packet;
  std::uint64_t number = 0;  // the air's numbering, from 1, in the order transmissions are put on it
  SimTime start = 0;
  SimTime end = 0;
  std::string_view source;  // the transmitter's or interferer's name; the receiver's reply: "receiver"
  const AirPacket* packet = nullptr;  // packets and acknowledgements, as sent
  const ReceivedFrame* frame =
      nullptr;  // what arrived where it was judged; nullptr when nobody was tuned to it
  double centre_mhz = 0.0;
  double width_mhz = 0.0;
  double power_dbm = 0.0;  // at the receiver (an acknowledgement: at the transmitter it answers)
  Reception reception{};   // packets: the receiver's verdict; acknowledgements: delivered, collided or noise
  std::uint64_t answers = 0;  // an acknowledgement: the number of the packet it answers
};

class AirObserver {
 public:
  virtual ~AirObserver() = default;
  // Put on the air; it starts at `start`, which may be later (an acknowledgement after the turnaround).
  virtual void transmission_began(std::uint64_t number, SimTime start) = 0;
  // Ended and judged; a burst is told at once, as nothing judges it.
  virtual void transmission_ended(const AirRecord& record) = 0;
};

}  // namespace corvane::sim::radio
