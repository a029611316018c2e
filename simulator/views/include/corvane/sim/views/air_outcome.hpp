// What became of one transmission at the end that listened for it, in the words a radio engineer
// filters a capture by: the receiver's verdict on a packet, the transmitter's on an acknowledgement.
#pragma once

#include <cstdint>
#include <string_view>

#include "corvane/sim/radio/air_observer.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"

namespace corvane::sim::views {

enum class AirOutcome : std::uint8_t {
  heard,             // received intact: a packet put into the RX FIFO, an acknowledgement taken
  collided,          // destroyed by overlapping transmissions
  noise,             // bit errors made the address unreadable
  crc_failed,        // the address matched, the CRC over what arrived did not
  address_not_ours,  // no enabled pipe of the receiver has the packet's address
  duplicate,         // heard again after a lost acknowledgement: acknowledged, not stored
  fifo_full,         // heard with the RX FIFO full: dropped, not acknowledged
  not_received,      // for us, but the receiver was not listening to it (mode, channel, rate, width, busy)
  none,              // not a packet: an interferer's burst
};
inline constexpr unsigned kAirOutcomeCount = 9;

// "heard", "collided", "noise", "CRC failed", "address not ours", "duplicate", "FIFO full",
// "not received", "none": the capture's and the timeline's names.
std::string_view name(AirOutcome outcome);

// The outcome of `record`; a packet's address is looked up in `receiver`'s pipes as they are now,
// at the packet's end, when the receiver judged it.
AirOutcome outcome_of(const radio::AirRecord& record, const radio::Nrf24l01p& receiver);

}  // namespace corvane::sim::views
